// Look-up tables and colour conversions on 1920x1080 images against the
// OpenCV functions doing the same job, both on one thread, in the same run;
// every row runs both sides on the same buffers. The run ends with our time
// over OpenCV's for each pair (least CPU time over the repetitions,
// --benchmark_repetitions, on a shared machine).
#include "bench/image/ImageBenchSupport.h"
#include "primitives/image/pixel/ImageColorTwist.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The source and destination of a look-up table row.
struct LutImages {
    // A reference into the frame SharedRandomFrame keeps, so nothing is copied and the frame must
    // outlive every LutImages built on it.
    const cv::Mat& src;
    // Points at the shared kHeight x kWidth image of CV_8UC(channels), so a const LutImages can
    // still have its destination written.
    cv::Mat* dst;
    explicit LutImages(int channels)
        : src(SharedRandomFrame(channels, 11)),
          dst(&SharedImage(kHeight, kWidth, CV_8UC(channels))) {}
};

// The look-up table rows read a random frame and write a destination of
// their channel count, shared by both sides.
void LutOurs(benchmark::State& state, int channels) {
    // A const holder is enough: the source is only read and the destination is reached through the
    // pointer.
    const LutImages im(channels);
    // Three levels with three values each; the last level, 256, lies above every 8-bit value, so
    // the levels span the whole byte range. These are static so the arrays exist once and are not
    // rebuilt on each call.
    static const std::int32_t levels[3] = {0, 100, 256}, values[3] = {255, 0, 7};
    // The C3 entry takes one level array, one value array and one count per channel; all three
    // channels share the same arrays here.
    const std::int32_t* lv[3] = {levels, levels, levels};
    const std::int32_t* vv[3] = {values, values, values};
    std::int32_t n[3] = {3, 3, 3};
    // Loop drives the lambda once per timed iteration; the branch is decided inside the body, but
    // `channels` is fixed for the row, so it always takes the same side.
    Loop(state, [&] {
        // Any count other than 1 goes to the C3 entry; only 1 and 3 are registered. The C1 entry
        // takes values before levels and a plain count of 3.
        if (channels == 1)
            (void)Primitives.ippiLUT_Linear_8u_C1R(im.src.data, Step(im.src), im.dst->data,
                                                   Step(*im.dst), kSize, values, levels, 3);
        else
            (void)Primitives.ippiLUT_Linear_8u_C3R(im.src.data, Step(im.src), im.dst->data,
                                                   Step(*im.dst), kSize, vv, lv, n);
    });
}
// The peer row times cv::LUT with its own table, built before the timed loop.
void LutPeer(benchmark::State& state, int channels) {
    const LutImages im(channels);
    // One row of 256 entries with `channels` channels, as cv::LUT needs for a multi-channel
    // lookup.
    cv::Mat table(1, 256, CV_8UC(channels));
    // cv::randu's upper bound is exclusive, so each entry falls in 0..255.
    cv::randu(table, 0, 256);
    // The shared destination already has the source's size and type, so cv::LUT reuses its buffer
    // instead of allocating inside the loop.
    Loop(state, [&] { cv::LUT(im.src, table, *im.dst); });
}

// The colour rows run both sides on the same buffers: a random RGB frame,
// a packed 4:2:2 frame (Y0 U Y1 V), a 4:2:0 frame as OpenCV takes it (the Y
// plane, then the U and the V plane, each a quarter of its size) and the
// destinations.
struct ColorImages {
    // planes and planeSteps are declared after planar, so their initialisers run once planar's
    // buffer exists; moving them above planar would read planar.data before it is set.
    cv::Mat rgb, packed, planar, dst, gray;
    // planar holds kHeight * 3 / 2 rows: for 1080 that is 1620 rows of 1920 bytes, of which the
    // first 1080 rows are Y and the last 540 hold U and then V.
    ColorImages()
        : rgb(kHeight, kWidth, CV_8UC3), packed(kHeight, kWidth, CV_8UC2),
          planar(kHeight * 3 / 2, kWidth, CV_8UC1), dst(kHeight, kWidth, CV_8UC3),
          gray(kHeight, kWidth, CV_8UC1) {
        // Only the sources are filled; dst and gray are written by every row before anything reads
        // them.
        cv::randu(rgb, 0, 256);
        cv::randu(packed, 0, 256);
        cv::randu(planar, 0, 256);
    }
    // Row step in bytes as the int the entries take; inside the struct this hides the free Step.
    // For rgb at 1920 wide it is 5760.
    int Step(const cv::Mat& m) const { return static_cast<int>(m.step); }
    // The three planes of the 4:2:0 frame and their steps.
    const std::uint8_t* planes[3] = {planar.data, planar.data + kWidth* kHeight,
                                     planar.data + kWidth* kHeight * 5 / 4};
    // The Y plane is 1920 bytes wide and U and V are 960. With the offsets above, U starts at
    // 1920*1080 = 2073600 and V at 2073600*5/4 = 2592000, leaving 960*540 = 518400 bytes for each
    // chroma plane.
    const std::int32_t planeSteps[3] = {kWidth, kWidth / 2, kWidth / 2};
};
// A function-local static, built on the first colour row that runs and then kept for the rest of
// the run.
ColorImages& SharedColorImages() {
    static ColorImages images;
    return images;
}
// Every colour row, ours and OpenCV's, goes through here, so all of them read and write the one
// ColorImages instance.
template <class Body> void ColorLoop(benchmark::State& state, Body body) {
    ColorImages& im = SharedColorImages();
    Loop(state, [&] { body(im); });
}
using ColorEntry = PrimitiveStatus (*)(const std::uint8_t*, std::int32_t, std::uint8_t*,
                                       std::int32_t, ImageSize);
// Each entry passed here reads im.rgb and writes the three-channel im.dst; its status is dropped.
void ColorOurs(benchmark::State& state, ColorEntry entry) {
    ColorLoop(state, [entry](ColorImages& im) {
        (void)entry(im.rgb.data, im.Step(im.rgb), im.dst.data, im.Step(im.dst), kSize);
    });
}
// Every code used with this helper yields three channels, so cvtColor keeps dst's existing buffer.
void ColorPeer(benchmark::State& state, int code) {
    ColorLoop(state, [code](ColorImages& im) { cv::cvtColor(im.rgb, im.dst, code); });
}

// A YCbCr-like twist matrix with fractional weights.
constexpr float kTwist[3][4] = {
    {0.299f, 0.587f, 0.114f, 0}, {-0.1687f, -0.3313f, 0.5f, 128}, {0.5f, -0.4187f, -0.0813f, 128}};

} // namespace

int main(int argc, char** argv) {
    // Each row is registered by name; the names must match the strings in the ratio table at the
    // end of main.
    const auto add = [](const char* name, auto body) {
        benchmark::RegisterBenchmark(name, body)->Unit(benchmark::kMicrosecond);
    };
    // The C1 and C3 LUT rows use separate shared source and destination images, each fitted to its
    // channel count.
    add("lut_C1/ours", [](benchmark::State& s) { LutOurs(s, 1); });
    add("lut_C1/opencv", [](benchmark::State& s) { LutPeer(s, 1); });
    add("lut_C3/ours", [](benchmark::State& s) { LutOurs(s, 3); });
    add("lut_C3/opencv", [](benchmark::State& s) { LutPeer(s, 3); });
    // HLS and HSV with the hue over 0..255 as ours (OpenCV's _FULL codes).
    add("hls/ours", [](benchmark::State& s) { ColorOurs(s, Primitives.ippiRGBToHLS_8u_C3R); });
    add("hls/opencv", [](benchmark::State& s) { ColorPeer(s, cv::COLOR_RGB2HLS_FULL); });
    add("hsv/ours", [](benchmark::State& s) { ColorOurs(s, Primitives.ippiRGBToHSV_8u_C3R); });
    add("hsv/opencv", [](benchmark::State& s) { ColorPeer(s, cv::COLOR_RGB2HSV_FULL); });
    // OpenCV's COLOR_RGB2YCrCb writes the channels in the order Y, Cr, Cb.
    add("ycbcr/ours", [](benchmark::State& s) { ColorOurs(s, Primitives.ippiRGBToYCbCr_8u_C3R); });
    add("ycbcr/opencv", [](benchmark::State& s) { ColorPeer(s, cv::COLOR_RGB2YCrCb); });
    add("xyz/ours", [](benchmark::State& s) { ColorOurs(s, Primitives.ippiRGBToXYZ_8u_C3R); });
    add("xyz/opencv", [](benchmark::State& s) { ColorPeer(s, cv::COLOR_RGB2XYZ); });
    add("luv/ours", [](benchmark::State& s) { ColorOurs(s, Primitives.ippiRGBToLUV_8u_C3R); });
    add("luv/opencv", [](benchmark::State& s) { ColorPeer(s, cv::COLOR_RGB2Luv); });
    // The Lab pair is the only conversion that takes BGR input; both sides still read the same
    // random rgb buffer.
    add("lab/ours", [](benchmark::State& s) { ColorOurs(s, Primitives.ippiBGRToLab_8u_C3R); });
    add("lab/opencv", [](benchmark::State& s) { ColorPeer(s, cv::COLOR_BGR2Lab); });
    add("yuv/ours", [](benchmark::State& s) { ColorOurs(s, Primitives.ippiRGBToYUV_8u_C3R); });
    add("yuv/opencv", [](benchmark::State& s) { ColorPeer(s, cv::COLOR_RGB2YUV); });
    // Writes the single-channel gray image rather than dst.
    add("gray/ours", [](benchmark::State& s) {
        ColorLoop(s, [](ColorImages& im) {
            (void)Primitives.ippiColorToGray_8u_C3C1R(im.rgb.data, im.Step(im.rgb), im.gray.data,
                                                      im.Step(im.gray), kSize, nullptr);
        });
    });
    add("gray/opencv", [](benchmark::State& s) {
        ColorLoop(s, [](ColorImages& im) { cv::cvtColor(im.rgb, im.gray, cv::COLOR_RGB2GRAY); });
    });
    // Times the dispatched twist entry with the same kTwist coefficients the OpenCV row uses.
    add("twist/ours", [](benchmark::State& s) {
        ColorLoop(s, [](ColorImages& im) {
            (void)Primitives.ippiColorTwist32f_8u_C3R(im.rgb.data, im.Step(im.rgb), im.dst.data,
                                                      im.Step(im.dst), kSize, kTwist);
        });
    });
    // The AVX2 body of the twist too, where the entries run a faster one.
    using image_color::TwistBody;
    // The extra row is registered only when RunsTwistBody accepts AVX2 and FastestTwistBody names
    // a different body.
    if (image_color::RunsTwistBody(TwistBody::Avx2) && image_color::FastestTwistBody() != TwistBody::Avx2)
        add("twist_avx2/ours", [](benchmark::State& s) {
            ColorLoop(s, [](ColorImages& im) {
                // Calls TwistRows directly with the AVX2 body named, bypassing the dispatched
                // entry.
                image_color::TwistRows(im.rgb.data, im.Step(im.rgb), im.dst.data, im.Step(im.dst), kSize,
                                       kTwist, 3, TwistBody::Avx2);
            });
        });
    add("twist/opencv", [](benchmark::State& s) {
        // cv::Mat wraps kTwist's storage without copying it; the const_cast is needed because this
        // constructor takes a non-const pointer, and cv::transform only reads it. With four
        // columns, cv::transform adds the fourth as an offset, so black (0,0,0) maps to
        // (0,128,128).
        const cv::Mat matrix(3, 4, CV_32F, const_cast<float*>(&kTwist[0][0]));
        ColorLoop(s, [&matrix](ColorImages& im) { cv::transform(im.rgb, im.dst, matrix); });
    });
    add("swap/ours", [](benchmark::State& s) {
        // static, so the capture-less lambda below can use it. {2,1,0} reverses the three
        // channels, the job cv::COLOR_RGB2BGR does on the peer side.
        static const std::int32_t order[3] = {2, 1, 0};
        ColorLoop(s, [](ColorImages& im) {
            (void)Primitives.ippiSwapChannels_8u_C3R(im.rgb.data, im.Step(im.rgb), im.dst.data,
                                                     im.Step(im.dst), kSize, order);
        });
    });
    add("swap/opencv", [](benchmark::State& s) { ColorPeer(s, cv::COLOR_RGB2BGR); });
    // Reads the packed two-byte-per-pixel frame and writes dst.
    add("yuv422/ours", [](benchmark::State& s) {
        ColorLoop(s, [](ColorImages& im) {
            (void)Primitives.ippiYUV422ToRGB_8u_C2C3R(im.packed.data, im.Step(im.packed),
                                                      im.dst.data, im.Step(im.dst), kSize);
        });
    });
    add("yuv422/opencv", [](benchmark::State& s) {
        ColorLoop(s,
                  [](ColorImages& im) { cv::cvtColor(im.packed, im.dst, cv::COLOR_YUV2RGB_YUY2); });
    });
    // Both 4:2:0 rows of ours read the same three planes and are each paired with the single i420
    // peer row.
    add("yuv420/ours", [](benchmark::State& s) {
        ColorLoop(s, [](ColorImages& im) {
            (void)Primitives.ippiYUV420ToRGB_8u_P3C3R(im.planes, im.planeSteps, im.dst.data,
                                                      im.Step(im.dst), kSize);
        });
    });
    add("ycbcr420/ours", [](benchmark::State& s) {
        ColorLoop(s, [](ColorImages& im) {
            (void)Primitives.ippiYCbCr420ToRGB_8u_P3C3R(im.planes, im.planeSteps, im.dst.data,
                                                        im.Step(im.dst), kSize);
        });
    });
    // OpenCV takes the whole 1620-row single-channel Mat and writes a 1080 x 1920 RGB dst.
    add("i420/opencv", [](benchmark::State& s) {
        ColorLoop(s,
                  [](ColorImages& im) { cv::cvtColor(im.planar, im.dst, cv::COLOR_YUV2RGB_I420); });
    });
    // Each triple is a label, our row's name and the peer row's name.
    return RunImageBench(argc, argv,
                         {{"LUT C1", "lut_C1/ours", "lut_C1/opencv"},
                          {"LUT C3", "lut_C3/ours", "lut_C3/opencv"},
                          {"RGB to HLS", "hls/ours", "hls/opencv"},
                          {"RGB to HSV", "hsv/ours", "hsv/opencv"},
                          {"RGB to YCbCr", "ycbcr/ours", "ycbcr/opencv"},
                          {"RGB to XYZ", "xyz/ours", "xyz/opencv"},
                          {"RGB to LUV", "luv/ours", "luv/opencv"},
                          {"BGR to Lab", "lab/ours", "lab/opencv"},
                          {"RGB to YUV", "yuv/ours", "yuv/opencv"},
                          {"RGB to gray", "gray/ours", "gray/opencv"},
                          {"colour twist C3", "twist/ours", "twist/opencv"},
                          {"colour twist C3, AVX2 body", "twist_avx2/ours", "twist/opencv"},
                          {"swap channels C3", "swap/ours", "swap/opencv"},
                          {"YUV 4:2:2 to RGB", "yuv422/ours", "yuv422/opencv"},
                          {"YUV 4:2:0 to RGB (I420)", "yuv420/ours", "i420/opencv"},
                          {"YCbCr 4:2:0 to RGB (I420)", "ycbcr420/ours", "i420/opencv"}});
}
