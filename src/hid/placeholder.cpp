// Keeps the library non-empty until the controller exists.
