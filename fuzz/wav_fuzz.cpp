// Feeds arbitrary bytes to the WAV decoder and checks what it hands back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "log.h"
#include "sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    log_set_quiet(1);
    struct sound_pcm pcm;
    if(sound_decode_memory(data, size, &pcm)) {
        if(pcm.count < 1 || pcm.rate < 1 || pcm.channels < 1 || !pcm.samples)
            abort();
        int64_t sum = 0;
        for(int32_t i = 0; i < pcm.count; i++) // every sample must be readable
            sum += pcm.samples[i];
        free(pcm.samples);
        return sum == INT64_MIN;
    }
    return 0;
}
