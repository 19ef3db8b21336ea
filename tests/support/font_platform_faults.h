#pragma once

// Faults of the font back end for tests, put in the font module's platform calls: GDI font
// creation that fails as on a system without the face, and outline fonts made as bitmap-only ones
// (their glyphs rendered through TextOut). Each stays until it is switched off again.

namespace TestSupport {

void SetFontCreationFailure(int fail);
void SetFontsBitmapOnly(int bitmapOnly);

}  // namespace TestSupport
