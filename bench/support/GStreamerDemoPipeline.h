// The demo's chain as GStreamer elements, the peer of the demo benchmarks:
//     filesrc ! wavparse ! mulawenc ! mulawdec ! audioconvert ! fakesink sync=true
// played in real time on a WAV file to its end. Only benchmarks that link
// GStreamer include this.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>

// Plays AFile through the pipeline. AStarting runs just before the pipeline
// is set playing; AWhilePlaying, when given, about every 20 ms until the
// end. Returns an empty text when the pipeline played to its end, else why
// it did not.
inline std::string PlayGStreamerDemoPipeline(const std::string& AFile, const std::function<void()>& AStarting,
                                             const std::function<void()>& AWhilePlaying = {}) {
    gst_init(nullptr, nullptr);
    const std::string Description =
        "filesrc location=\"" + AFile + "\" ! wavparse ! mulawenc ! mulawdec ! audioconvert ! fakesink sync=true";
    GError* Error = nullptr;
    GstElement* Pipeline = gst_parse_launch(Description.c_str(), &Error);
    if (!Pipeline || Error) {
        std::string Why = Error ? Error->message : "no pipeline";
        if (Error)
            g_error_free(Error);
        if (Pipeline)
            gst_object_unref(Pipeline);
        return Why;
    }
    AStarting();
    gst_element_set_state(Pipeline, GST_STATE_PLAYING);
    GstBus* Bus = gst_element_get_bus(Pipeline);
    const auto Ends = static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    GstMessage* Message = nullptr;
    while (!Message) {
        Message = gst_bus_timed_pop_filtered(Bus, AWhilePlaying ? 20 * GST_MSECOND : GST_CLOCK_TIME_NONE, Ends);
        if (AWhilePlaying)
            AWhilePlaying();
    }
    const bool Failed = GST_MESSAGE_TYPE(Message) == GST_MESSAGE_ERROR;
    gst_message_unref(Message);
    gst_object_unref(Bus);
    gst_element_set_state(Pipeline, GST_STATE_NULL);
    gst_object_unref(Pipeline);
    return Failed ? "GStreamer pipeline error (are gstreamer1.0-plugins-good installed?)" : "";
}
