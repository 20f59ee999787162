// Builds the precompiled headers that every test program reuses (tests/support/CMakeLists.txt).
