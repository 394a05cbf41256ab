// A shared library that loads but exports none of the effect's functions.
extern "C" __attribute__((visibility("default"))) int NotAnEffect() { return 0; }
