// Raw datagrams on the practice server's game port, as its intercept sees
// them before ENet: the input is a run of datagrams (length byte, source
// port byte, bytes), each at a clock a little later. Only the plain queries
// are answered, never with more than the answer buffer, and within their
// allowance per source and per second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "sv_game.h"
#include "sv_net.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_quiet(1); // a line per input would cost more than the input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static double now = 0.0;
    size_t at = 0;
    int answered = 0;
    double second = now;
    while(at + 2 <= size) {
        size_t length = data[at];
        uint16_t port = (uint16_t)(40000 + data[at + 1] % 8);
        at += 2;
        if(length > size - at)
            length = size - at;
        // A private copy, so the sanitizer sees a read one byte past the end.
        uint8_t* copy = (uint8_t*)malloc(length ? length : 1);
        if(length)
            memcpy(copy, data + at, length);
        char answer[512];
        size_t answer_length = 0;
        now += 1e-3;
        bool query = sv_net_datagram(copy, length, 0x0100007F, port, now, answer, sizeof answer, &answer_length);
        free(copy);
        if(answer_length > sizeof answer || (!query && answer_length))
            abort();
        answered += answer_length > 0;
        at += length;
    }
    // Within one second only the allowance of the eight sources is answered.
    if(now - second < 1.0 && answered > 2 * 8 * SV_NET_ANSWERS_PER_SOURCE)
        abort();
    now += 2.0; // the next input starts a fresh allowance
    return 0;
}
