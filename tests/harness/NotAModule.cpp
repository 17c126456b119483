// A loadable library without the module's entry points.
extern "C" int zelquinNotAModule() { return 0; }
