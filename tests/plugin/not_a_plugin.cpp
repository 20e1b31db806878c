// A shared library that loads but is no plug-in: the host double must refuse it.
int notAPlugin() { return 0; }
