// The five script commands, main and cancel paths, checked against the host
// double's trace of every host call (titles, filters, parameter names and
// values, record fields read at their byte offsets).
#include <map>
#include <string>
#include <vector>

#include "loaded_plugin.h"

using hostdouble::DialogAnswer;
using hostdouble::host;
using Lines = std::vector<std::string>;

namespace {

// Takes a by value, so the expected trace can be built from the temporary that reads() returns
// plus a braced list.
Lines concat(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Stands for a dialog closed without a choice: result 0 and no path.
const DialogAnswer cancelled{0, ""};

// Gives each test its own plug-in, already initialised, and a host double whose trace and log hold
// nothing from the start-up. Tests set the host's values, call run() and then compare the trace
// line by line.
class Commands : public LoadedPlugin {
protected:
    void SetUp() override
    {
        // The reset must come before the plug-in is created, as initPlugin already calls the host.
        // What those calls left in the trace and log is cleared afterwards, so the tests see only
        // their own command.
        LoadedPlugin::SetUp();
        plugin_ = createPlugin();
        ASSERT_TRUE(plugin_->initPlugin());
        host().trace.clear();
        host().log.clear();
    }

    void TearDown() override
    {
        // The plug-in goes first, so that whatever its destructor writes to the host is wiped by
        // the reset that follows.
        plugin_.reset();
        LoadedPlugin::TearDown();
    }

    // Runs `command` with the given dialog answers; every answer must be used.
    void run(const std::string& command, std::vector<DialogAnswer> dialogs = {})
    {
        // Only the trace, the dialogs and "Command" are renewed here. Strings, ints, the log and
        // savedFiles carry over from one run to the next within a test, so a test that runs
        // several commands must clear what it wants to find empty.
        host().strings["Command"] = command;
        host().dialogs.assign(dialogs.begin(), dialogs.end());
        host().trace.clear();
        // execute() returns true even for cancelled, unknown or failed commands; a script learns
        // of a failure through ErrorNr and ErrorMsg.
        EXPECT_TRUE(plugin_->execute());
        EXPECT_TRUE(host().dialogs.empty()) << "dialogs not opened";
        // The message after << is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(host().faults.empty()) << host().faults.front();
    }

    // The two reads every call starts with.
    static Lines reads(const std::string& command, const std::string& fileType = "")
    {
        // An unset parameter is traced as the bare word unset, a set one in quotes. An empty
        // fileType here means unset, so this helper cannot express a "FileType" that is set to an
        // empty string.
        return {"zrGetStringParameter(\"Command\") -> \"" + command + "\"",
                "zrGetStringParameter(\"FileType\") -> " +
                    (fileType.empty() ? std::string("unset") : "\"" + fileType + "\"")};
    }

    std::unique_ptr<CLZRPluginInterface> plugin_;
};

// One row for each command that only asks for a file. result names the script parameter that
// receives the chosen path.
struct FileCommand {
    const char* command;
    const char* title;
    const char* filter;  // null: the value of "FileType"
    const char* result;
};

// Two of the commands share the result parameter "Filename", so running one replaces the path the
// other has stored.
const FileCommand file_commands[] = {
    {"GetFileName", "Please select the source file", nullptr, "Filename"},
    {"GetTargetFileName", "Please select the intra-session alignment target file for this source file",
     "CortiLoom functional project (*.fmr)", "TargetFilename"},
    {"GetTextFileName", "Please select the text file with source filenames",
     "Text file with source filenames (*.txt)", "Filename"},
};

}  // namespace

TEST_F(Commands, FileCommandsSetThePathAndErrorNrZero)
{
    for (const FileCommand& c : file_commands) {
        SCOPED_TRACE(c.command);
        // "FileType" is set for all three commands, though only the one with a null filter may
        // pass it on; the others read it and use their fixed filter. The old ErrorMsg shows
        // whether success touches it.
        host().strings = {{"FileType", "Anatomy (*.vmr);;All (*)"}, {"ErrorMsg", "earlier message"}};
        host().ints.clear();
        run(c.command, {{1, "/data/s01/chosen file.dat"}});
        const std::string filter = c.filter != nullptr ? c.filter : "Anatomy (*.vmr);;All (*)";
        EXPECT_EQ(host().trace,
                  concat(reads(c.command, "Anatomy (*.vmr);;All (*)"),
                         {"zrGetOpenFileName(\"" + std::string(c.title) + "\", \"\", \"" + filter +
                              "\") -> 1 \"/data/s01/chosen file.dat\"",
                          "zrSetStringParameter(\"" + std::string(c.result) + "\", \"/data/s01/chosen file.dat\")",
                          "zrSetIntParameter(\"ErrorNr\", 0)"}));
        // Success sets ErrorNr to 0 but leaves an old message standing, so a script has to look at
        // ErrorNr before it believes ErrorMsg.
        EXPECT_EQ(host().strings["ErrorMsg"], "earlier message");
    }
}

TEST_F(Commands, OnlyDialogResultOneCountsAsChosen)
{
    for (const FileCommand& c : file_commands) {
        // 2 and -1 are nonzero yet must count as cancelled: the plug-in has to compare with 1, not
        // test for truth.
        for (const int result : {0, 2, -1}) {
            SCOPED_TRACE(std::string(c.command) + " dialog result " + std::to_string(result));
            // The earlier path must survive a cancelled dialog, and ErrorNr starts at 0 so that
            // the -1 is seen to be written.
            host().strings = {{"FileType", "*.vmr"}, {c.result, "earlier path"}};
            host().ints = {{"ErrorNr", 0}};
            run(c.command, {{result, ""}});
            const Lines tail(host().trace.end() - 2, host().trace.end());
            EXPECT_EQ(tail, (Lines{"zrSetIntParameter(\"ErrorNr\", -1)",
                                   "zrSetStringParameter(\"ErrorMsg\", \"No file selected\")"}));
            EXPECT_EQ(host().strings[c.result], "earlier path");
            EXPECT_EQ(host().ints["ErrorNr"], -1);
        }
    }
}

TEST_F(Commands, CreateVmpSavesUnderVmpMapNameThenDeletes)
{
    // The 7 is read at byte offset 64 of the GLM record and must come out again as the second
    // argument of the create call.
    host().glmValue = 7;
    // A result of 2 shows that success means at least 1, not exactly 1. The maps must be saved
    // before they are deleted, and the trace fixes that order.
    host().vmpResult = 2;
    host().strings["VMPMapName"] = "s01_glm.vmp";
    run("CreateVMP");
    EXPECT_EQ(host().trace, concat(reads("CreateVMP"), {"zrLogText(\"Create vmp...\")",
                                                        "zrGetGLMOfCurrentVMR() -> @64 7",
                                                        "zrCreateNRVMPsForCurrentVMR(1, 7, 0, 0) -> 2",
                                                        "zrGetStringParameter(\"VMPMapName\") -> \"s01_glm.vmp\"",
                                                        "zrSaveNRVMPsOfCurrentVMR(\"s01_glm.vmp\")",
                                                        "zrDeleteNRVMPsOfCurrentVMR()"}));
    EXPECT_EQ(host().savedFiles, Lines{"s01_glm.vmp"});
    EXPECT_TRUE(host().ints.empty()) << "CreateVMP sets no ErrorNr";
}

TEST_F(Commands, CreateVmpBelowOneNeverReadsTheMapName)
{
    // Zero and a negative result both count as failure. The command then ends with a log line: it
    // reads no map name, saves nothing and deletes nothing.
    for (const int result : {0, -3}) {
        SCOPED_TRACE(result);
        host().glmValue = 4;
        host().vmpResult = result;
        host().strings["VMPMapName"] = "never.vmp";
        run("CreateVMP");
        EXPECT_EQ(host().trace,
                  concat(reads("CreateVMP"),
                         {"zrLogText(\"Create vmp...\")", "zrGetGLMOfCurrentVMR() -> @64 4",
                          "zrCreateNRVMPsForCurrentVMR(1, 4, 0, 0) -> " + std::to_string(result),
                          "zrLogText(\"Could not create VMP.\")"}));
        EXPECT_TRUE(host().savedFiles.empty());
        // This failure reaches only the log; ErrorNr stays unset, just as it does on success.
        EXPECT_TRUE(host().ints.empty());
    }
}

TEST_F(Commands, CreateVmpWithoutGlmPassesZero)
{
    // The host fills nothing: the record was zeroed, so no heap leftovers.
    host().vmpResult = 0;
    run("CreateVMP");
    // Entries 0 and 1 are the two parameter reads, 2 is the log line and 3 the GLM query, so the
    // create call is entry 4.
    EXPECT_EQ(host().trace[4], "zrCreateNRVMPsForCurrentVMR(1, 0, 0, 0) -> 0");
}

TEST_F(Commands, CreateSmpWritesTheRecordsAtTheirOffsets)
{
    // The value is read at offset 0 of the surface record and must reappear at offset 4 of the
    // record that zrGetSMPsOfCurrentSRF is traced with.
    host().surfaceValue = 40962;
    // Values a fresh map starts with, so that every written field shows; a
    // name longer than "glm" shows whether its terminator was copied too.
    host().newSurfaceMap = {"previous", 9, 8, 7, 6.5f};
    run("CreateSMP", {{1, "/data/lh.srf"}, {1, "/data/lh_run1.mtc"}});
    EXPECT_EQ(host().trace,
              concat(reads("CreateSMP"),
                     {"zrLogText(\"In create SMP...\")",
                      "zrGetOpenFileName(\"Please select the surface file\", \"\", \"*.srf\") -> 1 \"/data/lh.srf\"",
                      "zrLogText(\"Set string parameter for surface...\")",
                      "zrSetStringParameter(\"FilenameSrf\", \"/data/lh.srf\")",
                      "zrGetOpenFileName(\"Please select the timeseries file\", \"\", \"*.mtc\") -> 1 "
                      "\"/data/lh_run1.mtc\"",
                      "zrLogText(\"Link MTC...\")", "zrLinkMTCToCurrentSRF(\"/data/lh_run1.mtc\", 0)",
                      "zrGetCurrentSRF() -> @0 40962", "zrCreateSMPForCurrentSRF() -> map 0",
                      "zrGetSMPOfCurrentSRF(0) -> name \"previous\", @8 9, @32 8, @36 7, @60 6.5",
                      "zrSetSMPParametersOfCurrentSRF(0, name \"glm\", @8 1, @32 452, @36 0, @60 1)",
                      "zrUpdateActiveWindow()", "zrGetSMPsOfCurrentSRF(@0 1, @4 40962)",
                      "zrSaveSMPsOfCurrentSRF(\"test_mapbatcher_vmp2smp.smp\")"}));
    // Without the copied terminator the name would read "glmvious", the rest of "previous" showing
    // behind the new letters.
    EXPECT_STREQ(host().surfaceMaps.at(0).name, "glm");
    EXPECT_TRUE(host().ints.empty()) << "no ErrorNr on success";
}

TEST_F(Commands, CreateSmpStopsAtACancelledDialog)
{
    host().surfaceValue = 1;
    run("CreateSMP", {cancelled});
    EXPECT_EQ(host().trace,
              concat(reads("CreateSMP"),
                     {"zrLogText(\"In create SMP...\")",
                      "zrGetOpenFileName(\"Please select the surface file\", \"\", \"*.srf\") -> 0",
                      "zrSetIntParameter(\"ErrorNr\", -1)", "zrSetStringParameter(\"ErrorMsg\", \"No file selected\")"}));
    // The surface path is stored only after the first dialog was answered, so a cancel there
    // leaves the parameter absent.
    EXPECT_EQ(host().strings.count("FilenameSrf"), 0u);

    // This time the surface is chosen and the second dialog is cancelled. The surface path set in
    // between is not taken back, but nothing is linked, created or saved.
    run("CreateSMP", {{1, "/data/rh.srf"}, {2, ""}});
    const Lines tail(host().trace.end() - 3, host().trace.end());
    EXPECT_EQ(tail, (Lines{"zrGetOpenFileName(\"Please select the timeseries file\", \"\", \"*.mtc\") -> 2",
                           "zrSetIntParameter(\"ErrorNr\", -1)",
                           "zrSetStringParameter(\"ErrorMsg\", \"No file selected\")"}));
    EXPECT_EQ(host().strings["FilenameSrf"], "/data/rh.srf");
    EXPECT_TRUE(host().linkedTimeCourse.empty());
    EXPECT_TRUE(host().surfaceMaps.empty());
    EXPECT_TRUE(host().savedFiles.empty());
}

TEST_F(Commands, CreateSmpTwiceSavesTwice)
{
    host().surfaceValue = 7;
    run("CreateSMP", {{1, "a.srf"}, {1, "a.mtc"}});
    run("CreateSMP", {{1, "a.srf"}, {1, "b.mtc"}});
    // The file name is fixed, so both saves go to the same name even though the time course
    // differs. The list has two entries because run() does not clear it.
    EXPECT_EQ(host().savedFiles, (Lines{"test_mapbatcher_vmp2smp.smp", "test_mapbatcher_vmp2smp.smp"}));
}

TEST_F(Commands, CreateSmpWithoutSurfaceWritesNoName)
{
    // No current surface: nothing is filled, the map record's name pointer
    // stays null and must not be written through.
    run("CreateSMP", {{1, "a.srf"}, {1, "a.mtc"}});
    // The false results do not stop the command: it goes on to the save call. The 0 at @4 comes
    // from the surface record that the host left unfilled.
    const Lines expected = {"zrGetCurrentSRF() -> false (no current surface)",
                            "zrCreateSMPForCurrentSRF() -> false (no current surface)",
                            "zrGetSMPOfCurrentSRF(0) -> false (no such map)",
                            "zrSetSMPParametersOfCurrentSRF(0, name null, @8 1, @32 452, @36 0, @60 1) -> false "
                            "(no such map)",
                            "zrUpdateActiveWindow()", "zrGetSMPsOfCurrentSRF(@0 1, @4 0)",
                            "zrSaveSMPsOfCurrentSRF(\"test_mapbatcher_vmp2smp.smp\")"};
    // Compares only the part from zrGetCurrentSRF on; the dialogs and log lines before it are the
    // same as with a surface.
    const Lines tail(host().trace.end() - static_cast<long>(expected.size()), host().trace.end());
    EXPECT_EQ(tail, expected);
}

TEST_F(Commands, UnknownCommandsChangeNothing)
{
    // The names must match exactly: other case, a blank before or after, a longer name and a mere
    // prefix are all unknown.
    for (const char* command : {"", "getfilename", "GETFILENAME", "CreateSmp", "GetFileName ", " CreateVMP",
                                "CreateVMPs", "Create"}) {
        SCOPED_TRACE(std::string("\"") + command + "\"");
        host().strings = {{"FileType", "*.x"}, {"Filename", "kept"}, {"VMPMapName", "kept.vmp"}};
        host().ints = {{"ErrorNr", 5}};
        host().dialogs.clear();
        // Taken before run() adds "Command", which is why that key is removed again before the
        // comparison.
        const auto strings = host().strings;
        run(command);
        // "FileType" is read even for an unknown command, so both reads appear and nothing after
        // them.
        EXPECT_EQ(host().trace, reads(command, "*.x"));
        auto after = host().strings;
        after.erase("Command");
        EXPECT_EQ(after, strings);
        EXPECT_EQ(host().ints, (std::map<std::string, int>{{"ErrorNr", 5}}));
    }
}

TEST_F(Commands, PathLongValuesPassWhole)
{
    // A host may copy a path of thousands of bytes from its dialog, or a
    // parameter as long: every buffer takes 4000 bytes whole.
    const std::string filter(4000, 'f'), path(4000, 'p'), mapName(4000, 'm'), command(4000, 'c');
    host().strings["FileType"] = filter;
    run("GetFileName", {{1, path}});
    // Entry 2 is the dialog, directly after the two parameter reads.
    EXPECT_EQ(host().trace[2], "zrGetOpenFileName(\"Please select the source file\", \"\", \"" + filter +
                                   "\") -> 1 \"" + path + "\"");
    EXPECT_EQ(host().strings["Filename"], path);

    // vmpResult keeps its value from the reset, which has to be at least 1 for this test to reach
    // the save call, entry 6.
    host().glmValue = 1;
    host().strings["VMPMapName"] = mapName;
    run("CreateVMP");
    EXPECT_EQ(host().trace[6], "zrSaveNRVMPsOfCurrentVMR(\"" + mapName + "\")");

    host().surfaceValue = 1;
    // The added x tells the two paths apart, so a mix-up of the surface and the time course would
    // show.
    run("CreateSMP", {{1, path}, {1, path + "x"}});
    EXPECT_EQ(host().strings["FilenameSrf"], path);
    EXPECT_EQ(host().linkedTimeCourse, path + "x");

    run(command);
    EXPECT_EQ(host().trace[0], "zrGetStringParameter(\"Command\") -> \"" + command + "\"");
    // A long unknown command ends after the two reads, like a short one.
    EXPECT_EQ(host().trace.size(), 2u);
}

TEST_F(Commands, OverlongValuesAreCutAtTheBufferEnd)
{
    // A careless host fills each buffer to its last byte without terminator;
    // the plug-in must see capacity - 1 characters and read no further.
    host().unterminatedStrings = true;
    // The last byte of a buffer is kept for the terminator, so a buffer of that capacity holds one
    // character less.
    const std::size_t kept = zr_string_capacity - 1;
    const std::string filter(5000, 'f'), path(6000, 'p'), mapName(4500, 'm');
    host().strings["FileType"] = filter;
    run("GetFileName", {{1, path}});
    // The filter has passed through the plug-in's buffer and arrives cut, while the trace shows
    // the path as the host supplied it, in full. The cut path appears only in what the plug-in
    // sends back.
    EXPECT_EQ(host().trace[2], "zrGetOpenFileName(\"Please select the source file\", \"\", \"" +
                                   filter.substr(0, kept) + "\") -> 1 \"" + path + "\"");
    EXPECT_EQ(host().strings["Filename"], path.substr(0, kept));

    host().glmValue = 1;
    host().strings["VMPMapName"] = mapName;
    run("CreateVMP");
    EXPECT_EQ(host().trace[6], "zrSaveNRVMPsOfCurrentVMR(\"" + mapName.substr(0, kept) + "\")");

    host().surfaceValue = 1;
    run("CreateSMP", {{1, path}, {1, path + "x"}});
    EXPECT_EQ(host().strings["FilenameSrf"], path.substr(0, kept));
    // The x lies behind the cut, so the second path ends up equal to the first.
    EXPECT_EQ(host().linkedTimeCourse, path.substr(0, kept));

    run(std::string(5000, 'c'));
    // The trace again shows the host's whole value. The cut command matches no name, so only the
    // two reads take place.
    EXPECT_EQ(host().trace[0], "zrGetStringParameter(\"Command\") -> \"" + std::string(5000, 'c') + "\"");
    EXPECT_EQ(host().trace.size(), 2u);
}

TEST_F(Commands, UnboundHostFunctionIsReportedNotCalled)
{
    struct Case {
        const char* unbound;
        const char* command;
        std::vector<DialogAnswer> dialogs;
        const char* lastCall;  // the last host call before the report
    };
    // Each row stops its command at a different depth. With zrGetSMPOfCurrentSRF missing, the last
    // call is zrGetCurrentSRF and not the create call that normally comes between them: the
    // plug-in checks for it before it creates a map.
    const Case cases[] = {
        {"zrGetOpenFileName", "GetTextFileName", {}, "zrGetStringParameter(\"FileType\") -> unset"},
        {"zrCreateNRVMPsForCurrentVMR", "CreateVMP", {}, "zrGetGLMOfCurrentVMR() -> @64 3"},
        {"zrSaveNRVMPsOfCurrentVMR", "CreateVMP", {}, "zrGetStringParameter(\"VMPMapName\") -> unset"},
        {"zrLinkMTCToCurrentSRF", "CreateSMP", {{1, "a.srf"}, {1, "a.mtc"}}, "zrLogText(\"Link MTC...\")"},
        {"zrGetSMPOfCurrentSRF", "CreateSMP", {{1, "a.srf"}, {1, "a.mtc"}}, "zrGetCurrentSRF() -> @0 5"},
        {"zrSaveSMPsOfCurrentSRF", "CreateSMP", {{1, "a.srf"}, {1, "a.mtc"}},
         "zrGetSMPsOfCurrentSRF(@0 1, @4 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unbound);
        // Clears what the previous row left, so "FileType" and "VMPMapName" read as unset. The
        // plug-in itself lives on and stays initialised.
        hostdouble::reset();
        host().glmValue = 3;
        host().surfaceValue = 5;
        // The entry is cleared after initPlugin has run, which works because the plug-in looks at
        // the table when it needs the function. It is restored at the end of each pass, so just
        // one function is missing at a time.
        Unbound missing(c.unbound);
        run(c.command, c.dialogs);
        const std::string message = std::string("Host function ") + c.unbound + " is not available";
        const Lines tail(host().trace.end() - 3, host().trace.end());
        // The report must follow directly on the last successful call, so no later step of the
        // command may run in between.
        EXPECT_EQ(tail, (Lines{c.lastCall, "zrSetIntParameter(\"ErrorNr\", -1)",
                               "zrSetStringParameter(\"ErrorMsg\", \"" + message + "\")"}));
        EXPECT_TRUE(host().savedFiles.empty());
    }
}

TEST_F(Commands, UnboundSettersAndLogAreSkipped)
{
    {
        // Without zrSetStringParameter the chosen path cannot reach the
        // script: ErrorNr -1 tells it so, and ErrorMsg cannot be set.
        Unbound missing("zrSetStringParameter");
        run("GetFileName", {{1, "/a"}});
        EXPECT_EQ(host().trace.back(), "zrSetIntParameter(\"ErrorNr\", -1)");
        EXPECT_EQ(host().strings.count("Filename"), 0u);
    }
    {
        // Without the log and the redraw the command still does its work.
        Unbound noLog("zrLogText"), noRedraw("zrUpdateActiveWindow");
        host().surfaceValue = 2;
        // The block before left ErrorNr at -1 in the host. It is removed so that an empty map at
        // the end proves that this command reported no error.
        host().ints.clear();
        run("CreateSMP", {{1, "a.srf"}, {1, "a.mtc"}});
        EXPECT_EQ(host().savedFiles, Lines{"test_mapbatcher_vmp2smp.smp"});
        EXPECT_TRUE(host().log.empty());
        EXPECT_TRUE(host().ints.empty());
    }
    {
        // Without the parameter reader no command can be read.
        Unbound missing("zrGetStringParameter");
        // run() still stores the command in the host, but the plug-in cannot fetch it. The trace
        // therefore holds only the report, without either of the usual reads.
        run("GetFileName");
        EXPECT_EQ(host().trace, (Lines{"zrSetIntParameter(\"ErrorNr\", -1)",
                                       "zrSetStringParameter(\"ErrorMsg\", \"Host function zrGetStringParameter is "
                                       "not available\")"}));
    }
}
