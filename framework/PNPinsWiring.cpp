/*
 * Converts pin wiring between plain stored values (TPNStoredLink, TPNStoredState,
 * TPNStoredPinEntry) and the token stream of a form description, writing through TWriter and
 * reading through TReader. Each reader peeks at NextValue before consuming anything to choose
 * between a short form and a list form, so it must be called exactly where its value starts. The
 * anonymous-namespace helpers handle the name parts shared by sink items, source pins and state
 * members, and the "Pins" entry routines build on the SinkPins, SourcePin and State routines. A
 * display name equal to the identifier is stored as a bare identifier and reads back empty.
 */
#include "framework/PNPinsWiring.h"

namespace {

// Peeks without consuming. It is true for plain identifiers and for the nil, false and true
// tokens, and false for strings and lists. ReadLinkItem and ReadPinsEntry use it to tell an
// identifier from a display name or a state pin string.
bool IsIdentValue(TReader& Reader) {
    TValueType V = Reader.NextValue();
    return V == TValueType::vaIdent || V == TValueType::vaNil || V == TValueType::vaFalse ||
           V == TValueType::vaTrue;
}

// True when no display name needs storing, because it is empty or equal to IdentName; writers then
// emit the bare identifier.
bool SameDisplay(const TPNStoredLink& L) {
    return L.DisplayName.empty() || L.DisplayName == L.IdentName;
}

// The display name as stored: empty when it equals the identifier name.
std::string DisplayOrEmpty(const std::string& AIdent, std::string ADisplay) {
    return ADisplay == AIdent ? std::string() : ADisplay;
}

// I, or ( I 'D' ) when the display name differs.
void WriteNamePart(TWriter& Writer, const TPNStoredLink& ALink) {
    if (SameDisplay(ALink)) {
        Writer.WriteIdent(ALink.IdentName);
        return;
    }
    // List form: the identifier, then the display string, in that order. ReadNamePart reads
    // exactly these two items.
    Writer.WriteListBegin();
    Writer.WriteIdent(ALink.IdentName);
    Writer.WriteString(ALink.DisplayName);
    Writer.WriteListEnd();
}

// Mirror of WriteNamePart. A bare identifier gives an empty DisplayName, and a display equal to
// the identifier is emptied again on reading.
TPNStoredLink ReadNamePart(TReader& Reader) {
    TPNStoredLink L;
    if (Reader.NextValue() != TValueType::vaList) {
        L.IdentName = Reader.ReadIdent();
        return L;
    }
    Reader.ReadListBegin();
    L.IdentName = Reader.ReadIdent();
    L.DisplayName = DisplayOrEmpty(L.IdentName, Reader.ReadString());
    Reader.ReadListEnd();
    return L;
}

// I, or ( I [A] ['D'] ), with one more ignored string when AExtraString
// (the member entries of a stored state).
TPNStoredLink ReadLinkItem(TReader& Reader, bool AExtraString) {
    TPNStoredLink L;
    if (Reader.NextValue() != TValueType::vaList) {
        L.IdentName = Reader.ReadIdent();
        return L;
    }
    Reader.ReadListBegin();
    L.IdentName = Reader.ReadIdent();
    // The after-pin is optional and is told apart from the display name only by token type: an
    // identifier here is A, a string is D. For ( I 'D' ) this test fails and the string falls
    // through to the next step.
    if (!Reader.EndOfList() && IsIdentValue(Reader))
        L.AfterPin = Reader.ReadIdent();
    if (!Reader.EndOfList())
        L.DisplayName = DisplayOrEmpty(L.IdentName, Reader.ReadString());
    // State member entries may carry a second string. It is consumed and dropped so that
    // ReadListEnd finds the list closed.
    if (AExtraString && !Reader.EndOfList())
        Reader.ReadString();
    Reader.ReadListEnd();
    return L;
}

// Type IDs are stored as GUID text. A failed conversion is rethrown as EReadError naming the bad
// text.
TGUID ReadTypeID(TReader& Reader) {
    std::string Text = Reader.ReadString();
    try {
        return StringToGUID(Text);
    } catch (const EConvertError&) {
        throw EReadError("Invalid stream type '" + Text + "' in the form description");
    }
}

// What follows "Sinks", "Sources" or a plain source name in a "Pins" entry.
void ReadLinkAfterIdent(TReader& Reader, const std::string& X, TPNStoredPinEntry& AEntry) {
    // The caller has already consumed X.
    if (X == "nil") {
        AEntry.LinkKind = TPNStoredLinkKind::lkNone;
    } else if (X == "Sinks") {
        AEntry.LinkKind = TPNStoredLinkKind::lkSinks;
        AEntry.Links = ReadSinkPinsValue(Reader);
    } else if (X == "Sources") {
        AEntry.LinkKind = TPNStoredLinkKind::lkSources;
        Reader.ReadListBegin();
        while (!Reader.EndOfList())
            AEntry.Links.push_back(ReadNamePart(Reader));
        Reader.ReadListEnd();
    } else {
        AEntry.LinkKind = TPNStoredLinkKind::lkSource;
        AEntry.Links = {TPNStoredLink{X, {}, {}}};
    }
}

// The entry's link value; false when it has none.
bool WriteEntryLinks(TWriter& Writer, const TPNStoredPinEntry& AEntry) {
    switch (AEntry.LinkKind) {
    case TPNStoredLinkKind::lkSource:
        // A sink entry without links has nothing to write. WritePinsEntry then writes nil outside
        // a State list and nothing inside one.
        if (AEntry.Links.empty())
            return false;
        WriteSourcePinValue(Writer, AEntry.Links.front());
        return true;
    case TPNStoredLinkKind::lkSinks:
        Writer.WriteIdent("Sinks");
        WriteSinkPinsValue(Writer, AEntry.Links);
        return true;
    case TPNStoredLinkKind::lkSources:
        Writer.WriteIdent("Sources");
        Writer.WriteListBegin();
        for (const TPNStoredLink& L : AEntry.Links)
            WriteNamePart(Writer, L);
        Writer.WriteListEnd();
        return true;
    // lkNone writes nothing.
    default:
        return false;
    }
}

} // namespace

void WriteFormValue(TWriter& Writer, const std::string& ARootName) { Writer.WriteIdent(ARootName); }

std::string ReadFormValue(TReader& Reader) { return Reader.ReadIdent(); }

// Example: with load form "Form1" and root "Form2", the name "Form1.Pin" becomes "Form2.Pin". With
// AWithDot, "Form10.Pin" and "Form1" stay unchanged because no '.' follows the prefix. Without the
// dot they become "Form20.Pin" and "Form2".
std::string ReplaceLoadFormName(const std::string& ALoadFormName, const std::string& ARootName,
                                const std::string& AName, bool AWithDot) {
    if (ALoadFormName.empty() || !AName.starts_with(ALoadFormName))
        return AName;
    if (AWithDot && (AName.size() == ALoadFormName.size() || AName[ALoadFormName.size()] != '.'))
        return AName;
    return ARootName + AName.substr(ALoadFormName.size());
}

// HasMemberList alone picks the form, so a state with an empty member list still writes ( 'name'
// ). After-pins of members are not written.
void WriteStateValue(TWriter& Writer, const TPNStoredState& AState) {
    if (!AState.HasMemberList) {
        Writer.WriteString(AState.DispatcherName);
        return;
    }
    Writer.WriteListBegin();
    Writer.WriteString(AState.DispatcherName);
    for (const TPNStoredLink& M : AState.Members)
        WriteNamePart(Writer, M);
    Writer.WriteListEnd();
}

// HasMemberList is set only for the list form, so ( 'name' ) without members stays distinct from a
// bare 'name' after reading.
TPNStoredState ReadStateValue(TReader& Reader) {
    TPNStoredState S;
    if (Reader.NextValue() != TValueType::vaList) {
        S.DispatcherName = Reader.ReadString();
        return S;
    }
    Reader.ReadListBegin();
    S.HasMemberList = true;
    S.DispatcherName = Reader.ReadString();
    while (!Reader.EndOfList()) {
        S.Members.push_back(ReadLinkItem(Reader, true)); // I, or ( I [A] ['D'] ['D2'] )
    }
    Reader.ReadListEnd();
    return S;
}

// A bare identifier is written only when there is neither an after-pin nor a distinct display
// name. Otherwise the list holds the identifier, then the after-pin if any, then the display name
// if distinct, which is the order ReadLinkItem expects.
void WriteSinkItem(TWriter& Writer, const TPNStoredLink& ALink) {
    if (ALink.AfterPin.empty() && SameDisplay(ALink)) {
        Writer.WriteIdent(ALink.IdentName);
        return;
    }
    Writer.WriteListBegin();
    Writer.WriteIdent(ALink.IdentName);
    if (!ALink.AfterPin.empty())
        Writer.WriteIdent(ALink.AfterPin);
    if (!SameDisplay(ALink))
        Writer.WriteString(ALink.DisplayName);
    Writer.WriteListEnd();
}

// Sink items follow the state member grammar without the extra string.
TPNStoredLink ReadSinkItem(TReader& Reader) { return ReadLinkItem(Reader, false); }

void WriteSinkPinsValue(TWriter& Writer, const std::vector<TPNStoredLink>& ALinks) {
    Writer.WriteListBegin();
    for (const TPNStoredLink& L : ALinks)
        WriteSinkItem(Writer, L);
    Writer.WriteListEnd();
}

std::vector<TPNStoredLink> ReadSinkPinsValue(TReader& Reader) {
    std::vector<TPNStoredLink> Links;
    Reader.ReadListBegin();
    while (!Reader.EndOfList())
        Links.push_back(ReadSinkItem(Reader));
    Reader.ReadListEnd();
    return Links;
}

// With an after-pin the name part is wrapped twice, as ( ( part A ) ). A reader tells it from ( I
// 'D' ) by whether the first item inside the outer list is itself a list.
void WriteSourcePinValue(TWriter& Writer, const TPNStoredLink& ALink) {
    if (ALink.AfterPin.empty()) {
        WriteNamePart(Writer, ALink);
        return;
    }
    Writer.WriteListBegin();
    Writer.WriteListBegin();
    WriteNamePart(Writer, ALink);
    Writer.WriteIdent(ALink.AfterPin);
    Writer.WriteListEnd();
    Writer.WriteListEnd();
}

// Three shapes are told apart by peeking: a bare token goes to ReadNamePart, a list whose first
// item is not a list is ( I 'D' ), and a list holding a list is the after-pin form.
TPNStoredLink ReadSourcePinValue(TReader& Reader) {
    if (Reader.NextValue() != TValueType::vaList)
        return ReadNamePart(Reader);
    Reader.ReadListBegin();
    if (Reader.NextValue() != TValueType::vaList) { // ( I 'D' )
        TPNStoredLink L;
        L.IdentName = Reader.ReadIdent();
        L.DisplayName = DisplayOrEmpty(L.IdentName, Reader.ReadString());
        Reader.ReadListEnd();
        return L;
    }
    Reader.ReadListBegin(); // ( ( part A ) )
    TPNStoredLink L = ReadNamePart(Reader);
    L.AfterPin = Reader.ReadIdent();
    Reader.ReadListEnd();
    Reader.ReadListEnd();
    return L;
}

// One list holds the state value, then the input type and the output type as GUID text.
// ReadStateConverterValue reads them in the same order.
void WriteStateConverterValue(TWriter& Writer, const TPNStoredStateConverter& AValue) {
    Writer.WriteListBegin();
    WriteStateValue(Writer, AValue.State);
    Writer.WriteString(StreamTypeIDToString(AValue.InputType));
    Writer.WriteString(StreamTypeIDToString(AValue.OutputType));
    Writer.WriteListEnd();
}

TPNStoredStateConverter ReadStateConverterValue(TReader& Reader) {
    TPNStoredStateConverter V;
    Reader.ReadListBegin();
    V.State = ReadStateValue(Reader);
    V.InputType = ReadTypeID(Reader);
    V.OutputType = ReadTypeID(Reader);
    Reader.ReadListEnd();
    return V;
}

TPNFormatConverterClass StoredConverterClass(const TPNStoredStateConverter& AValue) {
    TPNFormatConverterClass C = GetTypeConverterClass(AValue.InputType, AValue.OutputType);
    if (!C)
        throw EReadError("No format converter is registered from " +
                         StreamTypeIDToString(AValue.InputType) + " to " +
                         StreamTypeIDToString(AValue.OutputType));
    return C;
}

// Outside a State the entry is just its link value, or nil when there is none. Inside a State the
// link value is simply left out, because the reader stops at the list end.
void WritePinsEntry(TWriter& Writer, const TPNStoredPinEntry& AEntry) {
    if (!AEntry.HasState) {
        if (!WriteEntryLinks(Writer, AEntry))
            Writer.WriteIdent("nil");
        return;
    }
    Writer.WriteIdent("State");
    Writer.WriteListBegin();
    WriteStateValue(Writer, AEntry.State);
    WriteEntryLinks(Writer, AEntry);
    Writer.WriteListEnd();
}

// Any list here is read as a source-pin value. Every other entry starts with an identifier: nil,
// Sinks, Sources, State or a source name.
TPNStoredPinEntry ReadPinsEntry(TReader& Reader, bool AEntryExists) {
    TPNStoredPinEntry E;
    if (Reader.NextValue() == TValueType::vaList) { // a sink's source, in any "SourcePin" form
        E.LinkKind = TPNStoredLinkKind::lkSource;
        E.Links = {ReadSourcePinValue(Reader)};
        return E;
    }
    std::string X = Reader.ReadIdent();
    if (X != "State") {
        ReadLinkAfterIdent(Reader, X, E);
        return E;
    }
    E.HasState = true;
    Reader.ReadListBegin();
    // The same slot has two grammars. An existing pin has its own state value; otherwise the slot
    // holds a run of state pin name strings that ends at the list end or at the first identifier
    // token.
    if (AEntryExists)
        E.State = ReadStateValue(Reader);
    else
        while (!Reader.EndOfList() && !IsIdentValue(Reader))
            E.StatePins.push_back(Reader.ReadString());
    // Whatever remains is the optional link value. A list is a source pin, and an identifier goes
    // through the same keyword dispatch as a top-level entry.
    if (!Reader.EndOfList()) {
        if (Reader.NextValue() == TValueType::vaList) {
            E.LinkKind = TPNStoredLinkKind::lkSource;
            E.Links = {ReadSourcePinValue(Reader)};
        } else {
            ReadLinkAfterIdent(Reader, Reader.ReadIdent(), E);
        }
    }
    Reader.ReadListEnd();
    return E;
}

void WritePinsValue(TWriter& Writer, const std::vector<TPNStoredPinEntry>& AEntries) {
    Writer.WriteListBegin();
    for (const TPNStoredPinEntry& E : AEntries)
        WritePinsEntry(Writer, E);
    Writer.WriteListEnd();
}

// AEntryExists is asked about each entry's zero-based index in stream order. An empty function
// counts as "no pin yet", so every State entry then reads state pin names.
std::vector<TPNStoredPinEntry> ReadPinsValue(TReader& Reader,
                                             const std::function<bool(int Index)>& AEntryExists) {
    std::vector<TPNStoredPinEntry> Entries;
    Reader.ReadListBegin();
    while (!Reader.EndOfList()) {
        int Index = static_cast<int>(Entries.size());
        Entries.push_back(ReadPinsEntry(Reader, AEntryExists && AEntryExists(Index)));
    }
    Reader.ReadListEnd();
    return Entries;
}

// The Boolean is consumed only to move the reader past this property.
void ReadPinsOwnerValue(TReader& Reader) { (void)Reader.ReadBoolean(); }
