// Keeps the library non-empty until its widgets exist.
