#pragma once

// Movie back ends that need a real file hand an archive member to the system as a temporary copy
// of the same extension, written in 1 MB blocks and deleted with the movie.
#include <cstddef>

namespace DiVod {

// Copies what is left of the open stream into a new temporary file; its path goes to
// temporaryPath (pathBytes bytes). 1 once a file was made (temporaryPath then names it, to delete
// even after a failed copy), else 0; *complete says whether every byte was written.
int MovieTemporaryCopy_Write(void* stream, const wchar_t* path, wchar_t* temporaryPath, size_t pathBytes,
                             bool* complete);

}  // namespace DiVod
