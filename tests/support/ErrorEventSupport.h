// Test helper for components that report failures through OnError: takes
// the event, records every report and marks it handled, so nothing is raised.
//
// Threads: reports may arrive on any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "streaming/DFFilterTypes.h"

class TErrorRecorder {
public:
    struct TReport {
        std::string Text;
        Integer Code = 0;
    };

    TDFErrorEvent Event() { return MakeMethod<&TErrorRecorder::Error>(this); }
    std::vector<TReport> Reports() {
        std::lock_guard<std::mutex> G(FLock);
        return FReports;
    }
    // The texts of the reports, in order.
    std::vector<std::string> Texts() {
        std::vector<std::string> R;
        for (const TReport& Report : Reports())
            R.push_back(Report.Text);
        return R;
    }

private:
    void Error(TObject*, std::string AText, Integer ACode, bool& Handled) {
        std::lock_guard<std::mutex> G(FLock);
        FReports.push_back({std::move(AText), ACode});
        Handled = true;
    }
    std::mutex FLock;
    std::vector<TReport> FReports; // guarded by FLock
};
