#pragma once

// The program's own Persian font, Vazirmatn, travels inside the executable: the theme names it
// first, so every window looks and measures the same on every desktop, whatever fonts it has.
// Called once the application object exists and before any window is built. False when a face
// could not be loaded; the theme's fallback fonts then take its place.
bool load_application_fonts();
