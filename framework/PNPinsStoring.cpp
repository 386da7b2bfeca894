// Unit PNPins, stored wiring of real pins: the defined properties through
// which a pin writes its links into the form description and restores them
// when the form loads. The value shapes live in PNPinsWiring; this file maps
// them to pins: names are written with root, and names read are fixed up for
// the loading form's name, then resolved to the loaded pin of that name or to
// a placeholder (GetByNameCreate) that hands its links over once the real pin
// reads its own links.
//
// Threads: the form's loading or writing thread (the main thread).
#include "framework/PNPinsConverter.h"
#include "framework/PNPinsList.h"
#include "framework/PNPinsNames.h"
#include "framework/PNPinsState.h"
#include "framework/PNPinsWiring.h"

namespace {

// A stored link naming APartner (display name only when it differs) and its
// after-pin.
TPNStoredLink LinkTo(TPNBasicPin* APartner, TPNBasicPin* AAfterPin) {
    TPNStoredLink L;
    L.IdentName = APartner->GetFullIdentName(true);
    std::string D = APartner->GetFullName(true);
    if (D != L.IdentName)
        L.DisplayName = D;
    if (AAfterPin)
        L.AfterPin = AAfterPin->GetFullIdentName(true);
    return L;
}

// The stored membership of APin in AD, with the dispatcher's saved-forms
// bookkeeping: a group spanning forms lists its members of other forms from
// the first form written in one save round only. The round ends when every
// member has been written (counted after this write, so that the next save
// starts afresh).
TPNStoredState StoredStateOf(TPNBasicPin* APin, TPNStateDispatcher* AD) {
    TComponent* Form = APin->GetRoot();
    if (AD->CountSaved() == 0)
        AD->ClearSavedForms();
    TPNStoredState S;
    S.DispatcherName = AD->Name();
    if (!AD->IsSavedForm(Form) && AD->IsCrosForm()) {
        S.HasMemberList = true;
        const std::string Root = APin->GetRootName();
        for (Integer I = 0; I < AD->GetPinCount(); ++I) {
            TPNBasicPin* P = AD->GetPin(I);
            if (P && P->GetRootName() != Root)
                S.Members.push_back(LinkTo(P, nullptr));
        }
    }
    AD->AddSavedForm(Form);
    if (AD->CountSaved() >= AD->GetPinCount())
        AD->ClearSavedForms();
    return S;
}

// The pin a stored name stands for, as seen from the reading pin ASelf.
TPNBasicPin* ResolveStored(TPNBasicPin* ASelf, TPNPinType AType, std::string AIdent,
                           std::string ADisplay) {
    ASelf->ReplaceLoadFormName(AIdent);
    ASelf->ReplaceLoadFormName(ADisplay);
    return GetByNameCreate(ASelf->GetRoot(), AType, AIdent, ADisplay, ASelf->GetFullName(true));
}

TPNBasicPin* ResolveAfterPin(TPNBasicPin* ASelf, const std::string& AName) {
    return AName.empty() ? nullptr : ResolveStored(ASelf, ptSink, AName, AName);
}

std::vector<TPNStoredLink> SinkLinksOf(TPNSourcePin* ASource) {
    std::vector<TPNStoredLink> Links;
    for (const TPNPinEntry& E : ASource->EntriesSnapshot())
        if (E.RealPin)
            Links.push_back(LinkTo(E.RealPin, E.NotifyAfterPin));
    return Links;
}

TPNStoredLink SourceLinkOf(TPNSinkPin* ASink) {
    TPNBasicPin* Real = ASink->RealSourcePin();
    return LinkTo(Real, Real->GetNotifyAfterPin(ASink));
}

} // namespace

TPNBasicPin* TPNSinkPin::RealSourcePin() {
    IPtr<IPNLockSection> R = ReadLock();
    return FRealSourcePin;
}

TPNStoredPinEntry StoredPinEntryOf(TPNBasicPin* APin) {
    TPNStoredPinEntry E;
    if (APin->IsStateStored())
        if (TPNStateDispatcher* D = APin->Dispatcher()) {
            E.HasState = true;
            E.State = StoredStateOf(APin, D);
        }
    if (auto* Source = dynamic_cast<TPNSourcePin*>(APin)) {
        if (Source->IsSinkPinsStored()) {
            E.LinkKind = TPNStoredLinkKind::lkSinks;
            E.Links = SinkLinksOf(Source);
        }
    } else if (auto* Sink = dynamic_cast<TPNSinkPin*>(APin)) {
        if (Sink->IsSourcePinStored() && Sink->RealSourcePin()) {
            E.LinkKind = TPNStoredLinkKind::lkSource;
            E.Links = {SourceLinkOf(Sink)};
        }
    }
    return E;
}

void TPNPin::DefineProperties(TFiler& Filer) {
    TPNBasicPin::DefineProperties(Filer);
    Filer.DefineProperty(
        "Form", [this](TReader& R) { FLoadFormName = ReadFormValue(R); },
        [this](TWriter& W) { WriteFormValue(W, GetRootName()); }, IsFormStored());
    Filer.DefineProperty(
        "State",
        [this](TReader& R) {
            PopulateUnloadedPins();
            JoinDispatcherByName(ReadStateValue(R).DispatcherName);
        },
        [this](TWriter& W) {
            if (TPNStateDispatcher* D = Dispatcher())
                WriteStateValue(W, StoredStateOf(this, D));
        },
        IsStateStored());
}

void TPNSourcePin::DefineProperties(TFiler& Filer) {
    TPNStreamPin::DefineProperties(Filer);
    Filer.DefineProperty(
        "SinkPins",
        [this](TReader& R) {
            PopulateUnloadedPins();
            for (const TPNStoredLink& L : ReadSinkPinsValue(R)) {
                TPNBasicPin* After = ResolveAfterPin(this, L.AfterPin);
                if (TPNBasicPin* Sink = ResolveStored(this, ptSink, L.IdentName, L.Display()))
                    InternalConnectAfter(Sink, After);
            }
        },
        [this](TWriter& W) { WriteSinkPinsValue(W, SinkLinksOf(this)); },
        IsSinkPinsStored());
}

void TPNSinkPin::DefineProperties(TFiler& Filer) {
    TPNBasicSinkPin::DefineProperties(Filer);
    Filer.DefineProperty(
        "SourcePin",
        [this](TReader& R) {
            PopulateUnloadedPins();
            TPNStoredLink L = ReadSourcePinValue(R);
            TPNBasicPin* After = ResolveAfterPin(this, L.AfterPin);
            if (TPNBasicPin* Source = ResolveStored(this, ptSource, L.IdentName, L.Display()))
                ConnectAfter(Source, After);
        },
        [this](TWriter& W) {
            if (RealSourcePin())
                WriteSourcePinValue(W, SourceLinkOf(this));
        },
        IsSourcePinStored());
    Filer.DefineProperty(
        "StateConverter",
        [this](TReader& R) {
            PopulateUnloadedPins();
            TPNStoredStateConverter V = ReadStateConverterValue(R);
            // Raises EReadError for a pair no converter is registered for.
            TPNFormatConverterClass Class = StoredConverterClass(V);
            IPtr<IPNFormatConverter> Converter = CreateConverter(Class);
            TPNFormatConverter* C = Converter->Instance();
            C->OutputPin()->ConnectAfter(this, nullptr);
            TPNStateDispatcher* D =
                TPNStateDispatcher::GetByNameCreate(this, V.State.DispatcherName, IsDesigning());
            {
                IPtr<IPNLockSection> W = WriteLock();
                SetDispatcher(D);
            }
            C->InputPin()->SetDispatcher(D);
            D->AddPin(C->InputPin(), this);
            D->AddFormatConverter(Converter);
            AnnounceStateLink();
        },
        [this](TWriter& W) {
            TPNStateDispatcher* D = Dispatcher();
            IPtr<IPNFormatConverter> Converter = ConverterOfPin(ConnectionSourcePin());
            if (!D || !Converter)
                return;
            TPNStoredStateConverter V;
            V.State = StoredStateOf(this, D);
            V.InputType = Converter->Instance()->InputPin()->DownStreamID();
            V.OutputType = Converter->Instance()->OutputPin()->GetPrimaryConnectionID();
            WriteStateConverterValue(W, V);
        },
        HasStateConverter());
}
