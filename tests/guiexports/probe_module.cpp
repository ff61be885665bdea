// The module's entry, so that the probe module exports what the plug-in module exports.
extern "C" __attribute__((visibility("default"))) int PlugInMain() { return 1; }
