# Extra registrations and properties for single tests. Keep one block per test program.
