// The translation unit that makes a precompiled header for the test programs to reuse.
