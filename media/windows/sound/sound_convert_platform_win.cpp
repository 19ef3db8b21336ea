// STAND-IN for the platform's decoder chain (compression manager, MP3 through DirectShow, Media
// Foundation), which is not built yet: start-up succeeds with nothing loaded and every set-up
// declines, so conversion ends with the built-in decoders. Replace this file with the real chain.
#include "media/sound/sound_convert_methods.h"

namespace DiVod {

int SoundConvert_PlatformInitialize() { return 0; }

int SoundConvert_PlatformTerminate() { return 0; }

int SoundConvert_SetupPlatform(SoundConvertData*, const StreamFunctions*, int) { return -1; }

int SoundConvert_PlatformStep(SoundConvertData*) { return -1; }

int SoundConvert_PlatformSeek(SoundConvertData*, int64_t) { return -1; }

int64_t SoundConvert_PlatformTotalBytes(SoundConvertData*) { return 0; }

int SoundConvert_ClosePlatform(SoundConvertData*) { return 0; }

}  // namespace DiVod
