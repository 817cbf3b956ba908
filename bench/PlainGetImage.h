// The capture benches' baseline: one plain GetImage of the root on a connection of its own, reply only.
#pragma once

#include <QRect>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

inline void plainGetImage(benchmark::State& state, QRect area) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (auto _ : state) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(area.x()), std::int16_t(area.y()),
                          std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
            nullptr);
        if (!reply) state.SkipWithError("no image");
        benchmark::DoNotOptimize(reply);
        std::free(reply);
    }
    xcb_disconnect(c);
}
