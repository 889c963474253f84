/*
 * Turns a sound type code into a new decoder, owned by the caller, who must init it before
 * reading.
 */
#include "Src/sound_input/sound_decoder.h"

#include "Src/sound_input/arc_ogg_decoder.h"
#include "Src/sound_input/raw_wav_decoder.h"
#include "Src/sound_input/wav_decoder.h"

std::unique_ptr<SoundDecoder> createSoundDecoder(SoundTypeCode type) {
    switch (type) {
        case kSoundTypeWav:
            return std::make_unique<WavDecoder>();
        case kSoundTypeRaw:
            return std::make_unique<RawWavDecoder>();
        // Unknown codes land here too, so the result is never null.
        default:
            return std::make_unique<ArcOggDecoder>();
    }
}
