// The format chooser: its model (tags with standard formats from the
// registered drivers, the selection) and the modal runner that shows it. The
// runner at start shows the model as a list dialog of the UI layer (a real
// window with a display, cancelled when headless).
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/acm/AudioCompressionDrivers.h"
#include "platform/dialogs/PlatformListDialog.h"

namespace platform::acm {

namespace {
// One entry per format, "<tag name>: 11025 Hz, 8 Bit, Stereo", the model's
// selection preselected; the confirmed entry becomes the selection.
bool RunAsListDialog(FormatChooserModel& AModel, const FormatChooser& AChooser) {
    // Entries are flattened across all tags, so Places maps each entry index back to its tag index
    // and format index; Selected is set only when the model's current tag and format appear in the
    // list.
    TListDialogRequest Request;
    Request.Title = AChooser.Title.empty() ? "Sound Selection" : AChooser.Title;
    std::vector<std::pair<int, int>> Places;
    for (int T = 0; T < int(AModel.Tags().size()); ++T) {
        const auto& Tag = AModel.Tags()[T];
        for (int F = 0; F < int(Tag.Formats.size()); ++F) {
            if (T == AModel.TagIndex() && F == AModel.FormatIndex())
                Request.Selected = int(Places.size());
            Request.Entries.push_back(
                Tag.Name + ": " +
                FormatChooserModel::Describe(*reinterpret_cast<const WaveFormatEx*>(Tag.Formats[F].data())));
            Places.emplace_back(T, F);
        }
    }
    // A missing result (cancel) and an index outside the entries are both treated as a cancel.
    const std::optional<int> Chosen = RunListDialog(Request);
    if (!Chosen || *Chosen < 0 || *Chosen >= int(Places.size()))
        return false;
    // SelectTag resets the format index to 0, so SelectFormat must come after it; for example,
    // entry 5 with Places[5] = (1, 2) selects tag 1 and then its format 2.
    return AModel.SelectTag(Places[*Chosen].first) && AModel.SelectFormat(Places[*Chosen].second);
}

std::mutex RunnerLock;
// The runner is allocated once and never deleted, so it outlives static destruction; every read or
// swap of it must hold RunnerLock.
FormatChooserRunner& TheRunner() { // guarded by RunnerLock
    static auto* R = new FormatChooserRunner(RunAsListDialog);
    return *R;
}

bool SameBlock(const std::vector<Byte>& ABlock, const WaveFormatEx& AFormat) {
    // The size check comes first, so memcmp reads no more of AFormat than its own block size; a
    // match needs equal size and equal bytes.
    return ABlock.size() == FormatBlockSize(AFormat) && std::memcmp(ABlock.data(), &AFormat, ABlock.size()) == 0;
}
} // namespace

bool FormatChooserModel::SelectTag(int AIndex) {
    if (AIndex < 0 || AIndex >= int(FTags.size()))
        return false;
    FTagIndex = AIndex;
    // A tag with no formats leaves FFormatIndex at -1, so Selected then returns null.
    FFormatIndex = FTags[AIndex].Formats.empty() ? -1 : 0;
    return true;
}

bool FormatChooserModel::SelectFormatTag(Word ATag) {
    for (int I = 0; I < int(FTags.size()); ++I)
        if (FTags[I].FormatTag == ATag)
            return SelectTag(I);
    return false;
}

bool FormatChooserModel::SelectFormat(int AIndex) {
    // Fails while no tag is selected, so a tag must be selected first.
    if (FTagIndex < 0 || AIndex < 0 || AIndex >= int(FTags[FTagIndex].Formats.size()))
        return false;
    FFormatIndex = AIndex;
    return true;
}

// Selects AFormat's tag and the listed format that matches it byte for byte. A plausible unlisted
// format is inserted at the front of the tag's list and selected. An implausible one still returns
// true, keeping the first format (or none) that SelectTag chose.
bool FormatChooserModel::SelectMatching(const WaveFormatEx& AFormat) {
    if (!SelectFormatTag(AFormat.wFormatTag))
        return false;
    auto& Formats = FTags[FTagIndex].Formats;
    for (int I = 0; I < int(Formats.size()); ++I)
        if (SameBlock(Formats[I], AFormat))
            return SelectFormat(I);
    if (PlausibleCodecFormat(AFormat)) {
        const auto* P = reinterpret_cast<const Byte*>(&AFormat);
        Formats.insert(Formats.begin(), std::vector<Byte>(P, P + FormatBlockSize(AFormat)));
        return SelectFormat(0);
    }
    return true;
}

const WaveFormatEx* FormatChooserModel::Selected() const {
    if (FTagIndex < 0 || FFormatIndex < 0)
        return nullptr;
    return reinterpret_cast<const WaveFormatEx*>(FTags[FTagIndex].Formats[FFormatIndex].data());
}

// Example: 2 channels, 22050 Hz, 16 bits gives "22050 Hz, 16 Bit, Stereo", and 6 channels gives "6
// Channels".
std::string FormatChooserModel::Describe(const WaveFormatEx& AFormat) {
    std::string Channels = AFormat.nChannels == 1   ? "Mono"
                           : AFormat.nChannels == 2 ? "Stereo"
                                                    : std::to_string(AFormat.nChannels) + " Channels";
    return std::to_string(AFormat.nSamplesPerSec) + " Hz, " + std::to_string(AFormat.wBitsPerSample) +
           " Bit, " + Channels;
}

// Returns the previous runner so the caller can restore it later; an empty runner makes
// FormatChoose return Cancelled.
FormatChooserRunner SetFormatChooserRunner(FormatChooserRunner ARunner) {
    std::lock_guard<std::mutex> G(RunnerLock);
    FormatChooserRunner Previous = std::move(TheRunner());
    TheRunner() = std::move(ARunner);
    return Previous;
}

FormatChooserModel MakeFormatChooserModel(const FormatChooser& AChooser) {
    // Tags follow the driver asking order and then each driver's tag order; tags without standard
    // formats are left out.
    std::vector<FormatChooserModel::Tag> Tags;
    for (const auto& Driver : RegisteredDrivers())
        for (Word Tag : Driver->FormatTags()) {
            auto Formats = Driver->StandardFormats(Tag);
            if (!Formats.empty())
                Tags.push_back({Tag, Driver->TagName(Tag), std::move(Formats)});
        }
    FormatChooserModel Model(std::move(Tags));
    // The initial format is used only with the INITTOWFXSTRUCT style and only when its whole block
    // fits within FormatSize.
    const bool Init = (AChooser.Style & ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT) && AChooser.Format &&
                      AChooser.FormatSize >= sizeof(WaveFormatEx) &&
                      FormatBlockSize(*AChooser.Format) <= AChooser.FormatSize;
    if (!(Init && Model.SelectMatching(*AChooser.Format)))
        Model.SelectTag(0); // no initial format, or one no driver lists (GSM without a GSM driver)
    return Model;
}

AcmResult FormatChoose(FormatChooser* AChooser) {
    if (!AChooser || AChooser->StructSize != sizeof(FormatChooser) || !AChooser->Format ||
        AChooser->FormatSize < sizeof(WaveFormatEx))
        return AcmResult::InvalidParam;
    // The runner is copied under the lock and then run outside it, so a modal dialog does not hold
    // RunnerLock.
    FormatChooserRunner Runner;
    {
        std::lock_guard<std::mutex> G(RunnerLock);
        Runner = TheRunner();
    }
    if (!Runner)
        return AcmResult::Cancelled; // headless
    FormatChooserModel Model = MakeFormatChooserModel(*AChooser);
    if (!Runner(Model, *AChooser))
        return AcmResult::Cancelled;
    const WaveFormatEx* Chosen = Model.Selected();
    if (!Chosen)
        return AcmResult::Cancelled;
    // The chosen block can be longer than the caller's buffer (a codec format with extra bytes);
    // nothing is copied in that case.
    const Cardinal Size = FormatBlockSize(*Chosen);
    if (Size > AChooser->FormatSize)
        return AcmResult::NotPossible;
    std::memcpy(AChooser->Format, Chosen, Size);
    return AcmResult::Ok;
}

} // namespace platform::acm
