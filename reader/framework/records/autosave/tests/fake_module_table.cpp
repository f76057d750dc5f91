// The store's tests start the application object only; the reader library
// it links wants a module table, which these tests leave empty (the same
// stand-in the app-layer tests use).
#include "reader/framework/app/tests/fake_module_table.cpp"
