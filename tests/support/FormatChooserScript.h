// A scripted format chooser for tests: installed for its lifetime, it answers
// every chooser call by selecting the given tag and the format described as
// given ("11025 Hz, 8 Bit, Stereo"), or cancels. It records how often it ran
// and what the chooser had preselected.
//
// Threads: the chooser may run on any thread; read the record after it returned.
#pragma once

#include <string>

#include "platform/acm/AudioCompression.h"

namespace pn_test {

class FormatChooserScript {
public:
    // Cancels every call.
    FormatChooserScript() : FScope([this](auto& M, auto&) { return Run(M, false); }) {}
    // Accepts ATag with the format described by ADescription (the tag's first format when empty).
    FormatChooserScript(Word ATag, std::string ADescription)
        : FTag(ATag), FDescription(std::move(ADescription)),
          FScope([this](auto& M, auto&) { return Run(M, true); }) {}

    int Calls() const { return FCalls; }
    // The format selected when the chooser opened (empty when none).
    const std::vector<Byte>& Preselected() const { return FPreselected; }

private:
    bool Run(platform::acm::FormatChooserModel& AModel, bool AAccept) {
        ++FCalls;
        FPreselected.clear();
        if (const auto* F = AModel.Selected()) {
            const auto* P = reinterpret_cast<const Byte*>(F);
            FPreselected.assign(P, P + platform::acm::FormatBlockSize(*F));
        }
        if (!AAccept || !AModel.SelectFormatTag(FTag))
            return false;
        if (FDescription.empty())
            return true;
        const auto& Formats = AModel.Tags()[AModel.TagIndex()].Formats;
        for (int I = 0; I < int(Formats.size()); ++I)
            if (platform::acm::FormatChooserModel::Describe(
                    *reinterpret_cast<const platform::acm::WaveFormatEx*>(Formats[I].data())) == FDescription)
                return AModel.SelectFormat(I);
        return false;
    }

    Word FTag = 0;
    std::string FDescription;
    int FCalls = 0;
    std::vector<Byte> FPreselected;
    platform::acm::ScopedFormatChooserRunner FScope;
};

} // namespace pn_test
