// Placeholder so the Qt library has a source before the desktop program lands.
