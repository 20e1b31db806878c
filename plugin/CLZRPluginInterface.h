// The abstract plug-in interface through which CortiLoom ZR drives a plug-in.
// A host includes this header as well, so it holds the class and nothing else
// (the plug-in's table of host functions is in CLZRAccess.h).
#pragma once

// The host creates a plug-in through the library's createPlugin export, calls
// initPlugin once, execute once per command of the plug-in's GUI script, and
// deletes the object through this base. The virtual slots, in order: the
// destructor, execute, initPlugin.
class CLZRPluginInterface {
public:
    virtual ~CLZRPluginInterface() {}

    // One command of the GUI script; only after initPlugin returned true.
    virtual bool execute() = 0;

    // Binds the plug-in to the host; false means the plug-in must not run.
    virtual bool initPlugin() = 0;
};
