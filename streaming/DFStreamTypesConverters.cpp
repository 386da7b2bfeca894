/*
 * Converts stream data between types. The buffer converters hand each supplied buffer to a factory
 * that views or rebuilds it as the output type. The scalar converters format a date-time, integer
 * or real as text and send it in a supplied-string operation. Each buffer Convert is called by the
 * converter template's incoming handler, which sends nothing when Convert returns null.
 */
#include "streaming/DFStreamTypesConverters.h"

#include <cmath>
#include <cstdio>

#include "streaming/DFSimpleDataBufferTyped.h"

IPtr<IDFData> DFConvertToBinary(IDFData* ABuffer) { return TDFBlockBuffer::CreateUniversal(ABuffer); }

IPtr<IDFData> TDFPNIntToBinaryFormatConverter::Convert(IDFData* ABuffer) { return DFConvertToBinary(ABuffer); }
IPtr<IDFData> TDFPNRealToBinaryFormatConverter::Convert(IDFData* ABuffer) { return DFConvertToBinary(ABuffer); }
IPtr<IDFData> TDFPNComplexToBinaryFormatConverter::Convert(IDFData* ABuffer) { return DFConvertToBinary(ABuffer); }

IPtr<IDFData> TDFPNIntToRealFormatConverter::Convert(IDFData* ABuffer) {
    // Input that does not expose the integer interface yields null, so nothing is sent for it.
    IPtr<IDFIntegerBuffer> Ints = Supports<IDFIntegerBuffer>(ABuffer);
    if (!Ints)
        return nullptr;
    return TDFRealBuffer::CreateIntegerData(Ints->Read(), Ints->GetSize());
}

IPtr<IDFData> TDFPNRealToRealMatrixFormatConverter::Convert(IDFData* ABuffer) {
    return TDFRealMatrixBuffer::CreateUniversal(ABuffer);
}

std::string DFDateTimeText(TDateTime AValue) {
    const double V = AValue.Value;
    const double Day = std::floor(V);
    // Days since 1899-12-30 to a civil date (proleptic Gregorian).
    long long Z = static_cast<long long>(Day) - 25569 + 719468; // to days since 0000-03-01
    const long long Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    const long long Doe = Z - Era * 146097;
    const long long Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
    const long long Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
    const long long Mp = (5 * Doy + 2) / 153;
    const long long D = Doy - (153 * Mp + 2) / 5 + 1;
    const long long M = Mp < 10 ? Mp + 3 : Mp - 9;
    const long long Y = Yoe + Era * 400 + (M <= 2);
    long long Seconds = std::llround((V - Day) * 86400.0);
    // A fraction just under one day rounds up to 86400 seconds; clamping to 23:59:59 keeps the
    // date from having to roll over.
    if (Seconds >= 86400)
        Seconds = 86399;
    char Text[128]; // room for six 64-bit numbers, so nothing is ever cut
    if (Seconds == 0)
        std::snprintf(Text, sizeof Text, "%04lld-%02lld-%02lld", Y, M, D);
    else
        std::snprintf(Text, sizeof Text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", Y, M, D, Seconds / 3600,
                      Seconds / 60 % 60, Seconds % 60);
    return Text;
}

std::string DFRealText(Real AValue) {
    char Text[64];
    // Fifteen significant digits, so 0.1 prints as "0.1" rather than with a binary tail.
    std::snprintf(Text, sizeof Text, "%.15g", AValue);
    return Text;
}

void TDFPNTimeToStringFormatConverter::InputChanged(TPNPin*, TDateTime AValue) {
    Send(NewOperation<TPNSuppliedStringOperation>(DFDateTimeText(AValue)));
}
void TDFPNIntegerToStringFormatConverter::InputChanged(TPNPin*, Integer AValue) {
    Send(NewOperation<TPNSuppliedStringOperation>(std::to_string(AValue)));
}
void TDFPNRealToStringFormatConverter::InputChanged(TPNPin*, Real AValue) {
    Send(NewOperation<TPNSuppliedStringOperation>(DFRealText(AValue)));
}
