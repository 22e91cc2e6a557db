/*
 * Turns a recorded match into an MP4 by playing it off-screen and encoding what it draws and
 * sounds. The driver walks over the video's frame times; for each it runs the recorded frames due
 * by then, reads the picture back and hands it to the encoder. Sound is mixed along the way up to
 * the same clock and queued until it fills a codec frame. Both streams share one packet and one
 * file, so all encoding runs in sequence. The video grows under a temporary name and gets its own
 * only after everything was written.
 */
#include "demo_export.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chunk.h"
#include "config.h"
#include "demo_play.h"
#include "log.h"
#include "model.h"
#include "offscreen.h"
#include "sound.h"
#include "window.h"

// FFmpeg's libraries ---------------------------------------------------------------

// Opened only when a video is made: they bring a hundred more shared
// libraries with them, megabytes of memory every player would carry for
// a feature most never use.
enum { FFMPEG_UTIL, FFMPEG_CODEC, FFMPEG_FORMAT, FFMPEG_SCALE, FFMPEG_LIBRARIES };

// FFmpeg is called through these pointers. Their types come from the headers by decltype, so calls
// are still checked by the compiler although nothing is linked. The first attempt's outcome and
// message are kept for later exports.
static struct {
    bool tried, loaded;
    char error[256];
    decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2;
    decltype(&::avcodec_find_encoder) avcodec_find_encoder;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::av_opt_set) av_opt_set;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avformat_new_stream) avformat_new_stream;
    decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_frame_get_buffer) av_frame_get_buffer;
    decltype(&::sws_getContext) sws_getContext;
    decltype(&::avio_open) avio_open;
    decltype(&::avformat_write_header) avformat_write_header;
    decltype(&::avcodec_receive_packet) avcodec_receive_packet;
    decltype(&::av_packet_rescale_ts) av_packet_rescale_ts;
    decltype(&::av_interleaved_write_frame) av_interleaved_write_frame;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::av_frame_make_writable) av_frame_make_writable;
    decltype(&::sws_scale) sws_scale;
    decltype(&::avcodec_send_frame) avcodec_send_frame;
    decltype(&::av_write_trailer) av_write_trailer;
    decltype(&::avio_closep) avio_closep;
    decltype(&::sws_freeContext) sws_freeContext;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::avformat_free_context) avformat_free_context;
    decltype(&::av_strerror) av_strerror;
    decltype(&::av_log_set_level) av_log_set_level;
    decltype(&::av_channel_layout_default) av_channel_layout_default;
    decltype(&::av_channel_layout_copy) av_channel_layout_copy;
} ff;

// Looks up one function and stores it with the type of the field it goes into. A missing name
// leaves its message in ff.error and gives false, which ends the chain in ffmpeg_load.
template <typename F> static bool ffmpeg_symbol(void* library, const char* name, F* out) {
    *out = (F)dlsym(library, name);
    if(!*out)
        snprintf(ff.error, sizeof(ff.error), "FFmpeg's libraries have no %s", name);
    return *out != nullptr;
}

// Two steps are needed to make the text: # does not expand its argument, so a single macro would
// yield the version macro's name instead of its number. With a major of 60, "avcodec" becomes
// libavcodec.so.60.
#define FFMPEG_SONAME(name, major) "lib" name ".so." FFMPEG_TEXT(major)
#define FFMPEG_TEXT(x) FFMPEG_TEXT_OF(x)
#define FFMPEG_TEXT_OF(x) #x

// Does the loading once per process and answers from the stored result afterwards; a failed
// attempt is not repeated, but its reason is copied to each caller. The sonames carry the major
// versions of the headers compiled against, since struct layouts such as AVCodecContext's may
// change between majors.
static bool ffmpeg_load(char* error, size_t error_size) {
    if(!ff.tried) {
        ff.tried = true;
        const char* const names[FFMPEG_LIBRARIES] = {
            FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
            FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), FFMPEG_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR)};
        void* libs[FFMPEG_LIBRARIES] = {};
        bool opened = true;
        for(int k = 0; k < FFMPEG_LIBRARIES && opened; k++) {
            // RTLD_NOW makes unresolved symbols fail here, where there is a message for it, and
            // not in the middle of an export. RTLD_LOCAL keeps the libraries' names out of the
            // lookups of libraries loaded later.
            libs[k] = dlopen(names[k], RTLD_NOW | RTLD_LOCAL);
            if(!libs[k]) {
                snprintf(ff.error, sizeof(ff.error), "video export needs FFmpeg's libraries (%s)", dlerror());
                opened = false;
            }
        }
        // The chain stops at the first missing function, so ff.error names that one. A new FFmpeg
        // call needs a field in ff and a line here, taken from the library that defines it.
        ff.loaded = opened
                    && ffmpeg_symbol(libs[FFMPEG_FORMAT], "avformat_alloc_output_context2", &ff.avformat_alloc_output_context2)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "avcodec_find_encoder", &ff.avcodec_find_encoder)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "avcodec_alloc_context3", &ff.avcodec_alloc_context3)
                    && ffmpeg_symbol(libs[FFMPEG_UTIL], "av_opt_set", &ff.av_opt_set)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "avcodec_open2", &ff.avcodec_open2)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "avcodec_free_context", &ff.avcodec_free_context)
                    && ffmpeg_symbol(libs[FFMPEG_FORMAT], "avformat_new_stream", &ff.avformat_new_stream)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "avcodec_parameters_from_context", &ff.avcodec_parameters_from_context)
                    && ffmpeg_symbol(libs[FFMPEG_UTIL], "av_frame_alloc", &ff.av_frame_alloc)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "av_packet_alloc", &ff.av_packet_alloc)
                    && ffmpeg_symbol(libs[FFMPEG_UTIL], "av_frame_get_buffer", &ff.av_frame_get_buffer)
                    && ffmpeg_symbol(libs[FFMPEG_SCALE], "sws_getContext", &ff.sws_getContext)
                    && ffmpeg_symbol(libs[FFMPEG_FORMAT], "avio_open", &ff.avio_open)
                    && ffmpeg_symbol(libs[FFMPEG_FORMAT], "avformat_write_header", &ff.avformat_write_header)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "avcodec_receive_packet", &ff.avcodec_receive_packet)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "av_packet_rescale_ts", &ff.av_packet_rescale_ts)
                    && ffmpeg_symbol(libs[FFMPEG_FORMAT], "av_interleaved_write_frame", &ff.av_interleaved_write_frame)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "av_packet_unref", &ff.av_packet_unref)
                    && ffmpeg_symbol(libs[FFMPEG_UTIL], "av_frame_make_writable", &ff.av_frame_make_writable)
                    && ffmpeg_symbol(libs[FFMPEG_SCALE], "sws_scale", &ff.sws_scale)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "avcodec_send_frame", &ff.avcodec_send_frame)
                    && ffmpeg_symbol(libs[FFMPEG_FORMAT], "av_write_trailer", &ff.av_write_trailer)
                    && ffmpeg_symbol(libs[FFMPEG_FORMAT], "avio_closep", &ff.avio_closep)
                    && ffmpeg_symbol(libs[FFMPEG_SCALE], "sws_freeContext", &ff.sws_freeContext)
                    && ffmpeg_symbol(libs[FFMPEG_CODEC], "av_packet_free", &ff.av_packet_free)
                    && ffmpeg_symbol(libs[FFMPEG_UTIL], "av_frame_free", &ff.av_frame_free)
                    && ffmpeg_symbol(libs[FFMPEG_FORMAT], "avformat_free_context", &ff.avformat_free_context)
                    && ffmpeg_symbol(libs[FFMPEG_UTIL], "av_strerror", &ff.av_strerror)
                    && ffmpeg_symbol(libs[FFMPEG_UTIL], "av_log_set_level", &ff.av_log_set_level)
                    && ffmpeg_symbol(libs[FFMPEG_UTIL], "av_channel_layout_default", &ff.av_channel_layout_default)
                    && ffmpeg_symbol(libs[FFMPEG_UTIL], "av_channel_layout_copy", &ff.av_channel_layout_copy);
        if(ff.loaded)
            log_info("Loaded FFmpeg's libraries for video export");
    }
    if(!ff.loaded)
        snprintf(error, error_size, "%s", ff.error);
    return ff.loaded;
}

// Encoder ---------------------------------------------------------------------

struct demo_export_encoder {
    // The format context owns both streams, which is why encoder_free has no separate call for
    // them; the codec contexts, frames, packet and scaler are freed one by one.
    AVFormatContext* format;
    AVCodecContext* codec;
    AVStream* stream;
    AVFrame* frame;
    AVPacket* packet;
    SwsContext* scale;
    int width, height;
    // Number of the next picture. With a time base of 1/fps it is also the timestamp: at 60 frames
    // a second, 90 stands for 1.5 s.
    int64_t next_pts;
    // Set at the first error and not cleared again: later adds then return false without touching
    // the codecs, and closing reports the file as not whole.
    bool failed;
    // The sound, when the video has it: interleaved stereo floats wait in
    // `pending` until they fill one of the encoder's frames.
    AVCodecContext* audio;
    AVStream* audio_stream;
    AVFrame* audio_frame;
    std::vector<float> pending;
    // Timestamp of the next audio frame, counted in samples per channel because the audio time
    // base is one sample.
    int64_t audio_pts;
};

// Works on a half-built encoder too: these FFmpeg functions accept null, and the struct starts
// zeroed. The file is closed first, while the format context that holds its handle still exists.
static void encoder_free(struct demo_export_encoder* e) {
    if(e->format && e->format->pb)
        ff.avio_closep(&e->format->pb);
    ff.sws_freeContext(e->scale);
    ff.av_packet_free(&e->packet);
    ff.av_frame_free(&e->frame);
    ff.avcodec_free_context(&e->codec);
    ff.av_frame_free(&e->audio_frame);
    ff.avcodec_free_context(&e->audio);
    ff.avformat_free_context(e->format);
    delete e;
}

static void encoder_reason(int code, const char* what, char* error, size_t error_size) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    ff.av_strerror(code, text, sizeof(text));
    snprintf(error, error_size, "%s: %s", what, text);
}

// x264 at a quality close to the source: a replay is mostly large flat
// areas that compress well, and players compare frames.
static AVCodecContext* encoder_codec(int width, int height, int fps, bool global_header) {
    const AVCodec* h264 = ff.avcodec_find_encoder(AV_CODEC_ID_H264);
    if(!h264)
        return nullptr;
    AVCodecContext* c = ff.avcodec_alloc_context3(h264);
    if(!c)
        return nullptr;
    c->width = width;
    c->height = height;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // At most two seconds between keyframes, so 120 frames at 60 a second; a player that seeks has
    // to decode no more than that.
    c->gop_size = fps * 2;
    // Without B-frames packets leave in display order, so decoding and display times run alike.
    c->max_b_frames = 0;
    // MP4 keeps the codec's parameter sets in the file header instead of the stream. The flag must
    // be set before the codec is opened, since that is when they are produced.
    if(global_header)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ff.av_opt_set(c->priv_data, "preset", "veryfast", 0);
    ff.av_opt_set(c->priv_data, "crf", "16", 0);
    // Freeing also sets c to null, so a codec that would not open is returned as null like the
    // other failures.
    if(ff.avcodec_open2(c, h264, nullptr) < 0)
        ff.avcodec_free_context(&c);
    return c;
}

static bool encoder_frames(struct demo_export_encoder* e, int width, int height) {
    e->frame = ff.av_frame_alloc();
    e->packet = ff.av_packet_alloc();
    if(!e->frame || !e->packet)
        return false;
    e->frame->format = AV_PIX_FMT_YUV420P;
    e->frame->width = width;
    e->frame->height = height;
    if(ff.av_frame_get_buffer(e->frame, 0) < 0)
        return false;
    // Source and target sizes are equal: the scaler only converts RGBA to the planar YUV that the
    // codec was opened with.
    e->scale = ff.sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                              nullptr, nullptr, nullptr);
    return e->scale != nullptr;
}

// AAC from libavcodec's own encoder: every player reads it, and it needs
// no library beyond FFmpeg's.
static AVCodecContext* encoder_audio_codec(bool global_header) {
    const AVCodec* aac = ff.avcodec_find_encoder(AV_CODEC_ID_AAC);
    if(!aac)
        return nullptr;
    AVCodecContext* c = ff.avcodec_alloc_context3(aac);
    if(!c)
        return nullptr;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = SOUND_OFFLINE_RATE;
    ff.av_channel_layout_default(&c->ch_layout, SOUND_OFFLINE_CHANNELS);
    c->bit_rate = 192000;
    c->time_base = AVRational{1, SOUND_OFFLINE_RATE};
    if(global_header)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A frame size of 0 means the codec sets no fixed length. The sound is cut into pieces of
    // exactly frame_size, so such a codec is refused.
    if(ff.avcodec_open2(c, aac, nullptr) < 0 || c->frame_size <= 0)
        ff.avcodec_free_context(&c);
    return c;
}

static bool encoder_audio_frame(struct demo_export_encoder* e) {
    AVFrame* f = e->audio_frame = ff.av_frame_alloc();
    if(!f)
        return false;
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = SOUND_OFFLINE_RATE;
    // The buffer is allocated for a full codec frame; encoder_audio_send may later lower the count
    // for the last one.
    f->nb_samples = e->audio->frame_size;
    return ff.av_channel_layout_copy(&f->ch_layout, &e->audio->ch_layout) >= 0 && ff.av_frame_get_buffer(f, 0) >= 0;
}

// The sound's stream; without it (no AAC encoder in this FFmpeg) the
// video goes on with the picture alone.
static void encoder_add_audio(struct demo_export_encoder* e) {
    // Has to run before the header is written, because the header lists the streams.
    e->audio = encoder_audio_codec(e->format->oformat->flags & AVFMT_GLOBALHEADER);
    e->audio_stream = e->audio ? ff.avformat_new_stream(e->format, nullptr) : nullptr;
    if(!e->audio_stream || ff.avcodec_parameters_from_context(e->audio_stream->codecpar, e->audio) < 0
       || !encoder_audio_frame(e)) {
        log_warn("Could not add the sound to the video: no AAC encoder in FFmpeg's libraries");
        ff.av_frame_free(&e->audio_frame);
        ff.avcodec_free_context(&e->audio);
        e->audio_stream = nullptr;
        return;
    }
    e->audio_stream->time_base = e->audio->time_base;
}

// Builds everything the header needs before opening the file: the container, the picture's codec
// and stream, then the optional sound. Parameters are copied from a codec that is already open, as
// they include the data it produced on opening. On failure the reason is in error, what was built
// is freed and null is returned; otherwise the caller ends it with demo_export_encoder_close.
struct demo_export_encoder* demo_export_encoder_open(const char* path, int width, int height, int fps, bool sound,
                                                     char* error, size_t error_size) {
    if(!ffmpeg_load(error, error_size))
        return nullptr;
    ff.av_log_set_level(AV_LOG_ERROR);
    auto* e = new demo_export_encoder{};
    e->width = width;
    e->height = height;
    int code = ff.avformat_alloc_output_context2(&e->format, nullptr, "mp4", path);
    if(code < 0) {
        encoder_reason(code, "MP4 output", error, error_size);
        encoder_free(e);
        return nullptr;
    }
    e->codec = encoder_codec(width, height, fps, e->format->oformat->flags & AVFMT_GLOBALHEADER);
    e->stream = e->codec ? ff.avformat_new_stream(e->format, nullptr) : nullptr;
    if(!e->stream || ff.avcodec_parameters_from_context(e->stream->codecpar, e->codec) < 0
       || !encoder_frames(e, width, height)) {
        snprintf(error, error_size, "no H.264 encoder for %ix%i at %i frames a second", width, height, fps);
        encoder_free(e);
        return nullptr;
    }
    e->stream->time_base = e->codec->time_base;
    if(sound)
        encoder_add_audio(e);
    // The codes are assigned within the condition so that the reason belongs to whichever of the
    // two calls failed.
    if((code = ff.avio_open(&e->format->pb, path, AVIO_FLAG_WRITE)) < 0
       || (code = ff.avformat_write_header(e->format, nullptr)) < 0) {
        encoder_reason(code, path, error, error_size);
        encoder_free(e);
        return nullptr;
    }
    return e;
}

// Hands every packet the codec has ready to the file.
static bool encoder_drain(struct demo_export_encoder* e, AVCodecContext* codec, AVStream* stream) {
    for(;;) {
        int code = ff.avcodec_receive_packet(codec, e->packet);
        // EAGAIN means the codec wants more input, EOF that it is flushed and empty. Both are
        // normal ends here, so the same loop serves running and closing.
        if(code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if(code < 0)
            return false;
        // The muxer may choose another time base for the stream when it writes the header. If it
        // took 1/15360, timestamp 90 at 1/60 becomes 23040, still 1.5 s.
        ff.av_packet_rescale_ts(e->packet, codec->time_base, stream->time_base);
        e->packet->stream_index = stream->index;
        code = ff.av_interleaved_write_frame(e->format, e->packet);
        ff.av_packet_unref(e->packet);
        if(code < 0)
            return false;
    }
}

// Takes one picture of the opened size, tightly packed at four bytes a pixel from the top row
// down. The pixels are converted into the encoder's own frame, so the caller may reuse its buffer
// once this returns.
bool demo_export_encoder_add(struct demo_export_encoder* e, const uint8_t* rgba) {
    // The codec may still hold a reference to the last picture's buffer; making the frame writable
    // gives it a fresh one in that case, so that picture is not overwritten.
    if(e->failed || ff.av_frame_make_writable(e->frame) < 0)
        return !(e->failed = true);
    const uint8_t* planes[1] = {rgba};
    const int strides[1] = {e->width * 4};
    ff.sws_scale(e->scale, planes, strides, 0, e->height, e->frame->data, e->frame->linesize);
    e->frame->pts = e->next_pts++;
    if(ff.avcodec_send_frame(e->codec, e->frame) < 0 || !encoder_drain(e, e->codec, e->stream))
        e->failed = true;
    return !e->failed;
}

bool demo_export_encoder_sound(const struct demo_export_encoder* e) {
    return e->audio != nullptr;
}

// One frame of the sound's codec from `frames` interleaved sample frames,
// split into the planes AAC takes.
static bool encoder_audio_send(struct demo_export_encoder* e, const float* interleaved, int frames) {
    AVFrame* f = e->audio_frame;
    if(ff.av_frame_make_writable(f) < 0)
        return false;
    f->nb_samples = frames;
    auto* left = (float*)f->data[0];
    auto* right = (float*)f->data[1];
    for(int i = 0; i < frames; i++) {
        // The mix can go beyond full scale where loud sounds add up; float samples for the codec
        // are expected within -1 to 1.
        left[i] = std::clamp(interleaved[2 * i], -1.0F, 1.0F);
        right[i] = std::clamp(interleaved[2 * i + 1], -1.0F, 1.0F);
    }
    f->pts = e->audio_pts;
    e->audio_pts += frames;
    return ff.avcodec_send_frame(e->audio, f) >= 0 && encoder_drain(e, e->audio, e->audio_stream);
}

// Queues the samples, then sends as many full codec frames as the queue holds. With 1024 samples a
// frame, a full one is 2048 floats: 1500 waiting plus 2048 new make 3548, so one frame goes out
// and 1500 floats wait again.
bool demo_export_encoder_add_sound(struct demo_export_encoder* e, const float* interleaved, int frames) {
    // A video without sound accepts samples and drops them, so this is false only after a failure.
    if(e->failed || !e->audio)
        return !e->failed;
    e->pending.insert(e->pending.end(), interleaved, interleaved + (size_t)frames * SOUND_OFFLINE_CHANNELS);
    const size_t whole = (size_t)e->audio->frame_size * SOUND_OFFLINE_CHANNELS;
    size_t used = 0;
    while(!e->failed && e->pending.size() - used >= whole) {
        e->failed = !encoder_audio_send(e, e->pending.data() + used, e->audio->frame_size);
        used += whole;
    }
    // Removed once after the loop, not per frame, so that the rest is moved to the front a single
    // time.
    e->pending.erase(e->pending.begin(), e->pending.begin() + (std::ptrdiff_t)used);
    return !e->failed;
}

// The samples short of a whole frame go last, as a shorter frame where the
// codec takes one (the sound then ends with the picture), padded with
// silence where not.
static bool encoder_audio_flush(struct demo_export_encoder* e) {
    if(!e->audio)
        return true;
    int left = (int)(e->pending.size() / SOUND_OFFLINE_CHANNELS);
    if(left > 0 && !(e->audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
        // With 300 samples left of a 1024-sample frame, this adds 724 silent ones on both
        // channels.
        e->pending.resize((size_t)e->audio->frame_size * SOUND_OFFLINE_CHANNELS, 0.0F);
        left = e->audio->frame_size;
    }
    if(left > 0 && !encoder_audio_send(e, e->pending.data(), left))
        return false;
    e->pending.clear();
    // A null frame tells the codec that no more input follows; it then gives out what it held
    // back, and the drain runs until EOF.
    return ff.avcodec_send_frame(e->audio, nullptr) >= 0 && encoder_drain(e, e->audio, e->audio_stream);
}

// Ends the file and frees the encoder, whatever the result. The order counts: both codecs must be
// emptied before the trailer, which in MP4 holds the index of the packets. After an earlier
// failure these steps are skipped and the file is only closed.
bool demo_export_encoder_close(struct demo_export_encoder* e) {
    bool whole = !e->failed && encoder_audio_flush(e) && ff.avcodec_send_frame(e->codec, nullptr) >= 0
                 && encoder_drain(e, e->codec, e->stream) && ff.av_write_trailer(e->format) >= 0;
    // Closing can be where a write error first shows, as buffered data goes out here. It also sets
    // the handle to null, so encoder_free does not close it a second time.
    if(e->format->pb && ff.avio_closep(&e->format->pb) < 0)
        whole = false;
    encoder_free(e);
    return whole;
}

// Driver ------------------------------------------------------------------------

static bool export_side_ok(int side) {
    // 0 stands for the window's size. Other sizes must be even because YUV 4:2:0 has one colour
    // sample for every 2x2 pixels.
    return side == 0 || (side >= 16 && side <= DEMO_EXPORT_SIZE_MAX && side % 2 == 0);
}

// Rejects options before anything is set up and puts the first problem found into error. A
// negative end means up to the recording's end; the finite checks are needed because comparisons
// with NaN are false and would let it through.
bool demo_export_check(const struct demo_export_options* o, char* error, size_t error_size) {
    if(!export_side_ok(o->width) || !export_side_ok(o->height))
        snprintf(error, error_size, "the video size must be even numbers from 16 to %i", DEMO_EXPORT_SIZE_MAX);
    else if(o->fps < 1 || o->fps > DEMO_EXPORT_FPS_MAX)
        snprintf(error, error_size, "the frame rate must be 1 to %i frames a second", DEMO_EXPORT_FPS_MAX);
    else if(!std::isfinite(o->from) || o->from < 0.0 || !std::isfinite(o->to) || (o->to >= 0.0 && o->to <= o->from))
        snprintf(error, error_size, "the range must start at 0 s or later and end after it starts");
    else
        return true;
    return false;
}

// Recorded frames a hair after a video frame's time count as at it: the
// recorded clocks are sums of float steps.
#define EXPORT_CLOCK_SLACK 1e-6

// The sound of the video, mixed offline at the recording's clock: before
// each recorded frame runs, the mix is carried up to that frame's time, so
// the sounds the frame starts begin at its sample. Sample 0 is the video's
// start; what plays before it is mixed and thrown away, so that a sound
// started shortly before the start is heard from its middle.
static struct {
    struct demo_export_encoder* encoder; // null: picture only
    double from;
    bool started; // `mixed` holds
    int64_t mixed; // sample frames mixed, from the video's start (< 0: before it)
} export_sound;

#define EXPORT_SOUND_BLOCK 1024
// About 6000 years of samples: beyond any clock a video frame has.
#define EXPORT_SOUND_SAMPLES_MAX 1e16

// Mixes up to recorded second `at`; false when the encoder failed.
static bool export_sound_until(double at) {
    if(!export_sound.encoder)
        return true;
    // Position of `at` on the video's sample line, negative before its start. The limit is checked
    // before rounding, since a value beyond int64_t has no defined result there.
    double samples = (at - export_sound.from) * SOUND_OFFLINE_RATE;
    if(!std::isfinite(samples) || std::fabs(samples) > EXPORT_SOUND_SAMPLES_MAX)
        return true; // a clock no frame of the video reaches
    auto target = (int64_t)std::llround(samples);
    int64_t start = std::min<int64_t>(target, 0);
    // The first call fixes where mixing starts: at its own time when that lies before the video,
    // else at sample 0, so that the sound track has no missing beginning.
    if(!export_sound.started) {
        export_sound.started = true;
        export_sound.mixed = start;
    }
    // Before the start: no sound lasts a minute, so a longer gap is silence
    // whatever it held.
    if(export_sound.mixed < start) {
        // Rendering without a buffer moves the playing sounds on and keeps nothing. At 48000
        // samples a second, going from 5 s to 4 s before the start skips 48000; a call that
        // reaches past the start skips up to 0 and leaves the rest to the loop below.
        sound_offline_render(nullptr, (int)std::min<int64_t>(start - export_sound.mixed, 60 * SOUND_OFFLINE_RATE));
        export_sound.mixed = start;
    }
    float block[EXPORT_SOUND_BLOCK * SOUND_OFFLINE_CHANNELS];
    // A target at or behind what is mixed does nothing, so calls with the same or an earlier clock
    // are harmless.
    while(export_sound.mixed < target) {
        int n = (int)std::min<int64_t>(target - export_sound.mixed, EXPORT_SOUND_BLOCK);
        sound_offline_render(block, n);
        if(!demo_export_encoder_add_sound(export_sound.encoder, block, n))
            return false;
        export_sound.mixed += n;
    }
    return true;
}

// Runs the recorded frames up to `until` (recorded seconds). Those within
// `drawn_span` before it are drawn, after every queued chunk is meshed so
// that the picture does not depend on the workers' speed; earlier ones
// only move the game on. False when the sound could not be written.
static bool export_play_until(double until, double drawn_span) {
    double next = 0.0;
    while(demo_play_next_position(&next) && next <= until + EXPORT_CLOCK_SLACK) {
        // Only frames new since the last picture need drawing. At 50 pictures a second, the one
        // for 10.00 s draws recorded frames after 9.98 s; when several fall into that span, each
        // is drawn and the last one stays to be read.
        bool drawn = next > until - drawn_span;
        if(drawn) {
            chunk_settle(30.0);
            kv6_build_all();
        }
        // Mixed before the step, because the step starts the frame's sounds and they belong after
        // this point in time.
        if(!export_sound_until(next))
            return false;
        demo_play_step(drawn);
    }
    return true;
}

// Over once no recorded frame is left and the last one has been shown for one picture's length.
// With the last at 5.00 s and a span of 0.02 s, the picture at 5.00 s is still made and the one at
// 5.02 s is not.
static bool export_recording_over(double at, double frame_span) {
    double next = 0.0;
    return !demo_play_next_position(&next) && demo_play_status().position + frame_span <= at + EXPORT_CLOCK_SLACK;
}

struct export_target {
    int width, height;
    int total; // video frames the range holds, 0 up to the end
};

static struct export_target export_target_of(const struct demo_export_options* o) {
    struct export_target t = {o->width, o->height, 0};
    // The window's size, made even for the video's colour planes.
    if(!t.width || !t.height) {
        // Clearing the lowest bit makes the size even: 1367 becomes 1366. If either side was given
        // as 0, both are replaced, so that the window's proportions are kept.
        t.width = settings.xres & ~1;
        t.height = settings.yres & ~1;
    }
    // The slack keeps a product just under a whole number from losing a picture: 1.5 s at 30 a
    // second must give 45, even if the arithmetic ends a hair below.
    if(o->to >= 0.0)
        t.total = (int)std::floor((o->to - o->from) * o->fps + EXPORT_CLOCK_SLACK);
    return t;
}

// Makes the pictures one by one and returns how many were written, -1 when playing or encoding
// failed, or -2 when the progress callback asked to stop.
static int export_frames(struct demo_export_encoder* encoder, const struct demo_export_options* o,
                         const struct export_target* t) {
    double span = 1.0 / o->fps;
    std::vector<uint8_t> rgba;
    int written = 0;
    // Runs up to one span before the start. The recorded frames of that last span are left to the
    // first turn of the loop, which draws them for the first picture.
    if(!export_play_until(o->from - span, 0.0))
        return -1;
    while(t->total == 0 || written < t->total) {
        // Computed from the count each time; adding the span repeatedly would let rounding errors
        // build up over a long video.
        double at = o->from + written * span;
        if(export_recording_over(at, span))
            break;
        if(!export_play_until(at, span))
            return -1;
        offscreen_read(t->width, t->height, &rgba);
        if(!demo_export_encoder_add(encoder, rgba.data()))
            return -1;
        written++;
        if(o->progress && !o->progress(written, t->total))
            return -2;
    }
    // The sound of the last picture's span too: it ends with the video.
    if(!export_sound_until(o->from + (double)written / o->fps))
        return -1;
    return written;
}

// The offline mix, when the options want sound and OpenAL gives it; then
// every sound of the replay goes into the video instead of the speakers.
static bool export_begin_sound(const struct demo_export_options* o) {
    // Clears the clock and encoder left by an earlier export; otherwise `started` would keep the
    // old position and the new mix would begin in the wrong place.
    export_sound = {};
    export_sound.from = o->from;
    if(!o->sound)
        return false;
    if(!sound_offline_begin()) {
        log_warn("Exporting the video without sound");
        return false;
    }
    return true;
}

// Plays with the size of the picture as the window's, whatever the
// recording's window was.
static bool export_begin_picture(const struct export_target* t) {
    if(!offscreen_begin(t->width, t->height))
        return false;
    demo_play_keep_size(true);
    // Tells the game the new size as if the window had changed, so that what depends on it matches
    // the off-screen picture.
    window_framebuffer_event(t->width, t->height);
    return true;
}

static void export_end_picture(void) {
    demo_play_stop(nullptr);
    demo_play_keep_size(false);
    offscreen_end();
}

// Runs a whole export and returns the number of pictures, or -1 with the reason in error. The
// off-screen target and the offline mix are set up before the recording is opened, so its first
// frames already go there. All ways out after that pass through the same clean-up.
int demo_export_run(const char* recording, const char* out, const struct demo_export_options* o, char* error,
                    size_t error_size) {
    if(!demo_export_check(o, error, error_size))
        return -1;
    struct export_target t = export_target_of(o);
    // Written under this name first, so an aborted export neither leaves a broken video at `out`
    // nor destroys one that was there.
    std::string part = std::string(out) + ".part";
    if(!export_begin_picture(&t)) {
        snprintf(error, error_size, "this driver cannot draw the video's pictures off-screen");
        return -1;
    }
    int written = -1;
    struct demo_export_encoder* encoder = nullptr;
    bool sound = export_begin_sound(o);
    if(!demo_play_open(recording))
        snprintf(error, error_size, "%s", demo_play_error());
    else if((encoder = demo_export_encoder_open(part.c_str(), t.width, t.height, o->fps, sound, error, error_size))) {
        // Sounds nothing mixes would hold every channel.
        if(sound && !demo_export_encoder_sound(encoder))
            sound_offline_end();
        // From here on `sound` says whether the video really has a sound track, which can be less
        // than the options asked for; the final log line uses it.
        sound = demo_export_encoder_sound(encoder);
        export_sound.encoder = sound ? encoder : nullptr;
        written = export_frames(encoder, o, &t);
        // Cleared before closing, which frees the encoder this pointer refers to.
        export_sound.encoder = nullptr;
        bool closed = demo_export_encoder_close(encoder);
        // Checked first because a stop on request is also below 0 and would otherwise be reported
        // as a write error. Callers see -1 for both and tell them apart by the text.
        if(written == -2)
            snprintf(error, error_size, "stopped before the end");
        else if(!closed || written < 0)
            snprintf(error, error_size, "could not write %s", part.c_str());
        if(!closed || written < 0)
            written = -1;
    }
    export_end_picture();
    sound_offline_end();
    // Both names lie in the same directory, so the rename replaces an existing file in one step
    // without copying.
    if(written >= 0 && rename(part.c_str(), out) != 0) {
        snprintf(error, error_size, "could not name the video %s: %s", out, strerror(errno));
        written = -1;
    }
    if(written < 0) {
        remove(part.c_str());
        log_warn("Export of %s failed: %s", recording, error);
    } else {
        log_info("Exported %d frames (%ix%i, %i frames a second, %s) of %s to %s", written, t.width, t.height, o->fps,
                 sound ? "sound in AAC at 48000 Hz, stereo" : "no sound", recording, out);
    }
    return written;
}
