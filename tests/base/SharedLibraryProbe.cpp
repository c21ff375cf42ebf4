// A library for the shared library test to open and close: a count that starts again from zero
// whenever the library is mapped afresh, so the test can tell a reopened library from one that
// stayed open.
namespace {
int calls = 0;
}

extern "C" __attribute__((visibility("default"))) int zandrelProbeNext() { return ++calls; }
