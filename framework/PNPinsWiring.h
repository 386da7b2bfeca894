// Unit PNPins, stored wiring: the values that pins and pin lists write into
// the form description and read back, as plain values without pins.
//
//   "Form"            identifier: the name of the pin's (or list owner's) root
//   "State"           string name, or ( name member... ) for a group across forms;
//                     a member is an identifier, or ( ident display ) when they differ
//   "SinkPins"        ( item... ), an item one of
//                       I | ( I A ) | ( I 'D' ) | ( I A 'D' )
//   "SourcePin"       I | ( I 'D' ) | ( ( I | ( I 'D' ) ) A )
//   "StateConverter"  ( state 'input type' 'output type' ), types as braced GUID text
//   "Pins"            ( entry... ), one entry per pin of a pin list:
//                       nil | Sinks ( item... ) | Sources ( item... ) | a "SourcePin" item
//                       | State ( state [link value] )
//   "PinsOwner"       a Boolean, read and ignored
//
// I is an identifier name with root ("Form1.DFGenericFilter1.InputPin"), D a
// display name (only stored when it differs from I), A the identifier name of
// the pin after which the link is notified. Readers accept what the writers
// write (a pin-list sink with an after-pin included) and raise EReadError on
// any other shape. Identifiers longer than 255 bytes raise EWriteError.
//
// Threads: pure functions over a reader or writer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/PNPinsRegistry.h"
#include "platform/streaming/PlatformFiler.h"

// One stored link: the partner's identifier and display names and the
// after-pin (empty when none). An empty DisplayName means the same as
// IdentName.
struct TPNStoredLink {
    std::string IdentName;
    std::string DisplayName;
    std::string AfterPin;

    const std::string& Display() const { return DisplayName.empty() ? IdentName : DisplayName; }
    friend bool operator==(const TPNStoredLink&, const TPNStoredLink&) = default;
};

// A stored state-dispatcher membership: the dispatcher's name and, for a
// group written with its members on other forms, those members.
struct TPNStoredState {
    std::string DispatcherName;
    bool HasMemberList = false;
    std::vector<TPNStoredLink> Members; // AfterPin unused
    friend bool operator==(const TPNStoredState&, const TPNStoredState&) = default;
};

struct TPNStoredStateConverter {
    TPNStoredState State;
    TGUID InputType{};
    TGUID OutputType{};
};

// "Form"
void WriteFormValue(TWriter& Writer, const std::string& ARootName);
std::string ReadFormValue(TReader& Reader);

// Form-name fix-up: when ALoadFormName is set and AName begins with it
// (followed by "." when AWithDot), that prefix becomes ARootName. Pins test
// with the dot, pin lists without.
std::string ReplaceLoadFormName(const std::string& ALoadFormName, const std::string& ARootName,
                                const std::string& AName, bool AWithDot = true);

// "State"
void WriteStateValue(TWriter& Writer, const TPNStoredState& AState);
TPNStoredState ReadStateValue(TReader& Reader);

// "SinkPins" and one of its items.
void WriteSinkItem(TWriter& Writer, const TPNStoredLink& ALink);
TPNStoredLink ReadSinkItem(TReader& Reader);
void WriteSinkPinsValue(TWriter& Writer, const std::vector<TPNStoredLink>& ALinks);
std::vector<TPNStoredLink> ReadSinkPinsValue(TReader& Reader);

// "SourcePin"
void WriteSourcePinValue(TWriter& Writer, const TPNStoredLink& ALink);
TPNStoredLink ReadSourcePinValue(TReader& Reader);

// "StateConverter". The reader raises EReadError for type texts that are not
// GUIDs; StoredConverterClass raises EReadError when no converter is
// registered for the pair, instead of handing out a null class.
void WriteStateConverterValue(TWriter& Writer, const TPNStoredStateConverter& AValue);
TPNStoredStateConverter ReadStateConverterValue(TReader& Reader);
TPNFormatConverterClass StoredConverterClass(const TPNStoredStateConverter& AValue);

// One entry of a pin list's "Pins".
enum class TPNStoredLinkKind {
    lkNone,    // nil, or nothing after a state
    lkSource,  // the entry is a sink linked to one source (Links[0])
    lkSinks,   // the entry is a source linked to these sinks
    lkSources, // the entry is a multi-sink linked to these sources
};
struct TPNStoredPinEntry {
    bool HasState = false;
    TPNStoredState State;                // when the entry pin exists
    std::vector<std::string> StatePins;  // when it does not: names of state pins to link to
    TPNStoredLinkKind LinkKind = TPNStoredLinkKind::lkNone;
    std::vector<TPNStoredLink> Links;
};
void WritePinsEntry(TWriter& Writer, const TPNStoredPinEntry& AEntry);
// AEntryExists: the list already has a pin at this entry (its own "State"
// value is read then; otherwise the names of state pins to link to).
TPNStoredPinEntry ReadPinsEntry(TReader& Reader, bool AEntryExists);
void WritePinsValue(TWriter& Writer, const std::vector<TPNStoredPinEntry>& AEntries);
std::vector<TPNStoredPinEntry> ReadPinsValue(TReader& Reader,
                                             const std::function<bool(int Index)>& AEntryExists);
// "PinsOwner": read and ignored.
void ReadPinsOwnerValue(TReader& Reader);
