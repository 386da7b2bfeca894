// Stored wiring values: the byte-exact examples, every item shape written and
// read back unchanged, the form-name fix-up and the reader's rejections.
#include <gtest/gtest.h>

#include "framework/PNPinsWiring.h"
#include "platform/streaming/PlatformFormText.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends tag 7, the length byte and the text.
void Ident(Bytes& AOut, const std::string& AText) {
    AOut.push_back(7);
    AOut.push_back(static_cast<std::uint8_t>(AText.size()));
    for (char C : AText)
        AOut.push_back(static_cast<std::uint8_t>(C));
}
// Same layout as Ident but with tag 6. It is used for display names and state names. One length
// byte limits the text to 255 characters.
void Str(Bytes& AOut, const std::string& AText) {
    AOut.push_back(6);
    AOut.push_back(static_cast<std::uint8_t>(AText.size()));
    for (char C : AText)
        AOut.push_back(static_cast<std::uint8_t>(C));
}

// Runs the write callback on a fresh TWriter and returns the bytes it produced.
template <class F> Bytes Written(F AWrite) {
    TWriter W;
    AWrite(W);
    return W.Data();
}

const std::string I = "Form1.DFGenericFilter1.InputPin";
const std::string D = "Form1.DFGenericFilter1.Input";
const std::string A = "Form1.SNAudioOut1.InputPin";
const std::string Src = "Form1.SNAudioCompressor1.OutputPin";

TEST(Wiring, ExamplesOfTheDemoFormByteForByte) {
    Bytes Form;
    Ident(Form, "Form1");
    // A form value is a single identifier: 7, then the length 5, then "Form1".
    EXPECT_EQ(Written([](TWriter& W) { WriteFormValue(W, "Form1"); }), Form);
    EXPECT_EQ(Form, (Bytes{7, 5, 'F', 'o', 'r', 'm', '1'}));

    Bytes Sinks{1};
    Ident(Sinks, I);
    Sinks.push_back(0);
    // Sinks[0] opens the list and Sinks[1] is the identifier tag, so Sinks[2] holds the length 31.
    EXPECT_EQ(Sinks[2], 0x1F);
    // The link fields are: identifier, display name, after-pin. A link with only an identifier is
    // written as a bare item in the list.
    EXPECT_EQ(Written([](TWriter& W) { WriteSinkPinsValue(W, {{I, "", ""}}); }), Sinks);

    Bytes Source;
    Ident(Source, Src);
    // "Form1.SNAudioCompressor1.OutputPin" is 5+1+18+1+9 = 34 characters, which is 0x22.
    EXPECT_EQ(Source[1], 0x22);
    // The display name equals the identifier, so it is dropped and the source is a bare
    // identifier.
    EXPECT_EQ(Written([](TWriter& W) { WriteSourcePinValue(W, {Src, Src, ""}); }), Source);

    // A source with an after-pin is a list nested in a list: source, then after-pin, then two
    // closing bytes.
    Bytes After{1, 1};
    Ident(After, Src);
    Ident(After, A);
    After.insert(After.end(), {0, 0});
    EXPECT_EQ(Written([](TWriter& W) { WriteSourcePinValue(W, {Src, "", A}); }), After);

    // An empty entry list writes a single byte.
    EXPECT_EQ(Written([](TWriter& W) { WritePinsEntry(W, {}); }), Bytes{0x0D});
}

TEST(Wiring, SinkItemShapesRoundTrip) {
    struct Case {
        TPNStoredLink Link;
        Bytes Expected;
    };
    // There are four shapes: a bare identifier; a list of identifier and after-pin; a list of
    // identifier and display string; and identifier, after-pin, then display string. The after-pin
    // comes before the display when both are present.
    std::vector<Case> Cases(4);
    Cases[0].Link = {I, "", ""};
    Ident(Cases[0].Expected, I);
    Cases[1].Link = {I, "", A};
    Cases[1].Expected = {1};
    Ident(Cases[1].Expected, I);
    Ident(Cases[1].Expected, A);
    Cases[1].Expected.push_back(0);
    Cases[2].Link = {I, D, ""};
    Cases[2].Expected = {1};
    Ident(Cases[2].Expected, I);
    Str(Cases[2].Expected, D);
    Cases[2].Expected.push_back(0);
    Cases[3].Link = {I, D, A};
    Cases[3].Expected = {1};
    Ident(Cases[3].Expected, I);
    Ident(Cases[3].Expected, A);
    Str(Cases[3].Expected, D);
    Cases[3].Expected.push_back(0);
    for (const Case& C : Cases) {
        Bytes Data = Written([&](TWriter& W) { WriteSinkItem(W, C.Link); });
        EXPECT_EQ(Data, C.Expected) << C.Link.Display();
        TReader R(Data);
        EXPECT_EQ(ReadSinkItem(R), C.Link);
        // AtEnd shows the reader consumed the item exactly, no more and no less.
        EXPECT_TRUE(R.AtEnd());
    }
    // The whole list in entry order.
    std::vector<TPNStoredLink> All;
    for (const Case& C : Cases)
        All.push_back(C.Link);
    Bytes Data = Written([&](TWriter& W) { WriteSinkPinsValue(W, All); });
    TReader R(Data);
    EXPECT_EQ(ReadSinkPinsValue(R), All);
    // A display name equal to the identifier name is not stored.
    EXPECT_EQ(Written([](TWriter& W) { WriteSinkItem(W, {I, I, ""}); }),
              Written([](TWriter& W) { WriteSinkItem(W, {I, "", ""}); }));
}

TEST(Wiring, SourcePinShapesRoundTrip) {
    const TPNStoredLink Links[] = {{Src, "", ""}, {Src, D, ""}, {Src, "", A}, {Src, D, A}};
    for (const TPNStoredLink& L : Links) {
        Bytes Data = Written([&](TWriter& W) { WriteSourcePinValue(W, L); });
        TReader R(Data);
        // Each of the four source shapes must read back into the same link.
        EXPECT_EQ(ReadSourcePinValue(R), L) << L.Display() << " after " << L.AfterPin;
        EXPECT_TRUE(R.AtEnd());
    }
}

TEST(Wiring, StateValuesRoundTripAndReadPermissively) {
    const TPNStoredState States[] = {
        {"Form1Link1", false, {}},
        {"Form1Link1", true, {}},
        {"Form1Link1", true, {{"Form2.Timer1.StatePin", "", ""}, {I, D, ""}}},
    };
    // A state is written as dispatcher name, flag and members, and read back equal.
    for (const TPNStoredState& S : States) {
        Bytes Data = Written([&](TWriter& W) { WriteStateValue(W, S); });
        TReader R(Data);
        EXPECT_EQ(ReadStateValue(R), S);
        EXPECT_TRUE(R.AtEnd());
    }
    // A member with an optional second identifier and two strings.
    Bytes Data{1};
    Str(Data, "Link2");
    Data.push_back(1);
    Ident(Data, I);
    Ident(Data, A);
    Str(Data, D);
    Str(Data, "extra");
    Data.insert(Data.end(), {0, 0});
    TReader R(Data);
    TPNStoredState S = ReadStateValue(R);
    EXPECT_EQ(S.DispatcherName, "Link2");
    ASSERT_EQ(S.Members.size(), 1u);
    EXPECT_EQ(S.Members[0], (TPNStoredLink{I, D, A}));
    EXPECT_TRUE(R.AtEnd());
}

TEST(Wiring, StateConverterTypesAsUpperCaseGuidText) {
    TPNStoredStateConverter V;
    V.State = {"Form1Link3", false, {}};
    // The input GUID is given in lower case. It must still come out upper case in the text.
    V.InputType = StringToGUID("{208f9564-3c20-4c97-bb77-2fc5ae6e4194}");
    V.OutputType = StringToGUID("{41898A42-8C0F-4C05-AEE4-C2DE0BAB1869}");
    Bytes Data = Written([&](TWriter& W) { WriteStateConverterValue(W, V); });
    // Wraps the value in a minimal one-object form: the length-prefixed name "StateConverter" and
    // the value are put before the final two bytes, so ObjectBinaryToText prints the property.
    std::string Text = ObjectBinaryToText([&] {
        Bytes Form = ObjectTextToBinary("object A: T\nend\n");
        Bytes Name = {14, 'S', 't', 'a', 't', 'e', 'C', 'o', 'n', 'v', 'e', 'r', 't', 'e', 'r'};
        Form.insert(Form.end() - 2, Name.begin(), Name.end());
        Form.insert(Form.end() - 2, Data.begin(), Data.end());
        return Form;
    }());
    EXPECT_NE(Text.find("'{208F9564-3C20-4C97-BB77-2FC5AE6E4194}'"), std::string::npos) << Text;
    TReader R(Data);
    TPNStoredStateConverter Back = ReadStateConverterValue(R);
    EXPECT_EQ(Back.State, V.State);
    EXPECT_TRUE(Back.InputType == V.InputType);
    EXPECT_TRUE(Back.OutputType == V.OutputType);

    // A pair nobody registered is a read error, not a null class.
    EXPECT_THROW(StoredConverterClass(Back), EReadError);
    RegisterTypeConverter(V.InputType, V.OutputType, &TObject::StaticClass());
    EXPECT_EQ(StoredConverterClass(Back), &TObject::StaticClass());

    // A GUID text that does not parse makes the whole value a read error.
    Bytes Bad{1};
    Str(Bad, "Link");
    Str(Bad, "{not a guid}");
    Str(Bad, "{208F9564-3C20-4C97-BB77-2FC5AE6E4194}");
    Bad.push_back(0);
    TReader BadReader(Bad);
    EXPECT_THROW(ReadStateConverterValue(BadReader), EReadError);
}

TEST(Wiring, PinsEntriesRoundTripIncludingASinkWithAnAfterPin) {
    // Entries[0] stays default, with no state and no links, and must still round trip.
    std::vector<TPNStoredPinEntry> Entries(7);
    Entries[1].LinkKind = TPNStoredLinkKind::lkSource;
    Entries[1].Links = {{Src, "", ""}};
    Entries[2].LinkKind = TPNStoredLinkKind::lkSource;
    Entries[2].Links = {{Src, D, A}}; // the nested form the list writes for such a sink
    Entries[3].LinkKind = TPNStoredLinkKind::lkSinks;
    Entries[3].Links = {{I, "", ""}, {I, D, A}};
    Entries[4].LinkKind = TPNStoredLinkKind::lkSources;
    Entries[4].Links = {{Src, "", ""}, {Src, D, ""}};
    Entries[5].HasState = true;
    Entries[5].State = {"Form1Link1", false, {}};
    Entries[6].HasState = true;
    Entries[6].State = {"Form1Link2", false, {}};
    Entries[6].LinkKind = TPNStoredLinkKind::lkSinks;
    Entries[6].Links = {{I, "", ""}};
    Bytes Data = Written([&](TWriter& W) { WritePinsValue(W, Entries); });
    TReader R(Data);
    // The callback answers true for every index.
    std::vector<TPNStoredPinEntry> Back = ReadPinsValue(R, [](int) { return true; });
    EXPECT_TRUE(R.AtEnd());
    ASSERT_EQ(Back.size(), Entries.size());
    for (std::size_t K = 0; K < Entries.size(); ++K) {
        EXPECT_EQ(Back[K].HasState, Entries[K].HasState) << K;
        EXPECT_EQ(Back[K].State, Entries[K].State) << K;
        EXPECT_EQ(Back[K].LinkKind, Entries[K].LinkKind) << K;
        EXPECT_EQ(Back[K].Links, Entries[K].Links) << K;
    }
}

TEST(Wiring, PinsEntriesForPinsNotYetInTheList) {
    // State ( 'S1' 'S2' Sinks ( I ) ), then a bare source name.
    Bytes Data{1};
    Ident(Data, "State");
    Data.push_back(1);
    Str(Data, "S1");
    Str(Data, "S2");
    Ident(Data, "Sinks");
    Data.push_back(1);
    Ident(Data, I);
    Data.insert(Data.end(), {0, 0});
    Ident(Data, Src);
    Data.push_back(0);
    TReader R(Data);
    // With the callback answering false for every index, the named "State" and "Sinks" sections
    // are read. StatePins gets the two strings and the trailing bare identifier becomes a source
    // entry.
    std::vector<TPNStoredPinEntry> E = ReadPinsValue(R, [](int) { return false; });
    ASSERT_EQ(E.size(), 2u);
    EXPECT_TRUE(E[0].HasState);
    EXPECT_EQ(E[0].StatePins, (std::vector<std::string>{"S1", "S2"}));
    EXPECT_EQ(E[0].LinkKind, TPNStoredLinkKind::lkSinks);
    EXPECT_EQ(E[0].Links, (std::vector<TPNStoredLink>{{I, "", ""}}));
    EXPECT_EQ(E[1].LinkKind, TPNStoredLinkKind::lkSource);
    EXPECT_EQ(E[1].Links[0].IdentName, Src);
}

TEST(Wiring, PinsOwnerIsReadAndIgnored) {
    // A one-byte value is consumed, leaving nothing behind.
    Bytes Data{9};
    TReader R(Data);
    ReadPinsOwnerValue(R);
    EXPECT_TRUE(R.AtEnd());
}

TEST(Wiring, FormNameFixUp) {
    struct Case {
        const char* Load;
        const char* Name;
        bool WithDot;
        const char* Expected;
    };
    // With WithDot, only "Form1." is replaced, so "Form10.X" stays. Without it, the bare prefix
    // "Form1" matches, so "Form10" becomes "Form20". An empty load name changes nothing, and a
    // name equal to the form name stays as it is.
    const Case Cases[] = {
        {"Form1", "Form1.DFGenericFilter1.InputPin", true, "Form2.DFGenericFilter1.InputPin"},
        {"Form1", "Form10.X.InputPin", true, "Form10.X.InputPin"},
        {"Form1", "Form10.X.InputPin", false, "Form20.X.InputPin"}, // pin lists test the prefix only
        {"Form1", "Other.X.InputPin", true, "Other.X.InputPin"},
        {"", "Form1.X.InputPin", true, "Form1.X.InputPin"},
        {"Form1", "Form1", true, "Form1"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(ReplaceLoadFormName(C.Load, "Form2", C.Name, C.WithDot), C.Expected) << C.Name;
}

TEST(Wiring, MalformedValuesRaiseReadErrors) {
    struct Case {
        const char* What;
        Bytes Data;
        std::function<void(TReader&)> Read;
    };
    // A sink item holding a third identifier, where only two are accepted.
    Bytes NameAndString{1};
    Ident(NameAndString, I);
    Ident(NameAndString, A);
    Ident(NameAndString, A); // a third identifier
    NameAndString.push_back(0);
    // Each case feeds the reader a wrong tag, an unclosed list or a missing part, and expects
    // EReadError.
    const std::vector<Case> Cases = {
        {"string for a sink list", {6, 1, 'x'}, [](TReader& R) { ReadSinkPinsValue(R); }},
        {"unclosed sink list", {1, 7, 1, 'x'}, [](TReader& R) { ReadSinkPinsValue(R); }},
        {"three identifiers in a sink item", NameAndString, [](TReader& R) { ReadSinkItem(R); }},
        {"integer for a source", {2, 1}, [](TReader& R) { ReadSourcePinValue(R); }},
        {"source list without display", {1, 7, 1, 'x', 0}, [](TReader& R) { ReadSourcePinValue(R); }},
        {"nested source without after-pin", {1, 1, 7, 1, 'x', 0, 0},
         [](TReader& R) { ReadSourcePinValue(R); }},
        {"identifier for a state", {7, 1, 'x'}, [](TReader& R) { ReadStateValue(R); }},
        {"pins without list", {13}, [](TReader& R) { ReadPinsValue(R, nullptr); }},
        {"state entry without list", {1, 7, 5, 'S', 't', 'a', 't', 'e', 6, 1, 'x', 0},
         [](TReader& R) { ReadPinsValue(R, nullptr); }},
        {"Boolean expected", {7, 1, 'x'}, [](TReader& R) { ReadPinsOwnerValue(R); }},
    };
    for (const Case& C : Cases) {
        TReader R(C.Data);
        EXPECT_THROW(C.Read(R), EReadError) << C.What;
    }
}

TEST(Wiring, TooLongANameRaisesOnWrite) {
    // The name is 6+250+9 = 265 characters, beyond what one length byte (at most 255) can hold. So
    // both writers throw EWriteError.
    std::string Long = "Form1." + std::string(250, 'x') + ".InputPin";
    EXPECT_THROW(Written([&](TWriter& W) { WriteSinkPinsValue(W, {{Long, "", ""}}); }), EWriteError);
    EXPECT_THROW(Written([&](TWriter& W) { WriteSourcePinValue(W, {Long, "", ""}); }), EWriteError);
}

} // namespace
