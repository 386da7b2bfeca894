// Unit PNPins, sink pins: the input pin of a component, connected to at most
// one source (a source pin, directly or through a converter the source
// creates; a state pin through a dispatcher; or a placeholder for a source
// not loaded yet). Operations arrive through the source's fan-out and reach
// the pin's DispatchData for a stream interface it answers; the pin sends
// upstream with Notify, in the upstream stream type it chose from its own
// types (AddType) when it connected.
//
// Connecting:  Sink->Connect(Source) (or Source->Connect(Sink)); false when
//              the types cannot be met, the pins differ in design mode, or the
//              source depends on the sink. Connect(nullptr) disconnects.
// Lock hand-over: while connecting or detaching, the sink never waits for the
// partner's lock while holding its own; it re-reads its state afterwards.
// Destruction disconnects and waits until no delivery into the pin runs on
// another thread (a delivery on the destroying thread itself is not waited
// for: a handler may free its own pin, and must not touch it afterwards).
//
// Ownership: none beyond the pin's own lists.
// Threads: any thread may connect, relink, disconnect, send and free. The link
// changes of one sink are serialised (its link lock), so a sink relinked from
// several threads at once ends on exactly one source, listed once, and at no
// moment is it listed twice on one source. Disconnecting does not wait for a
// delivery already running into the sink; freeing it does.
#pragma once

#include <mutex>

#include "framework/PNPinsSource.h"

class TPNBasicSinkPin : public TPNStreamPin {
    PN_CLASS(TPNBasicSinkPin, TPNStreamPin)
    explicit TPNBasicSinkPin(TComponent* AOwner) : TPNStreamPin(AOwner) {}
    TPNBasicSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock)
        : TPNStreamPin(AOwner, AOwnerLock) {}

    static void DeclareProperties(TPropertyDeclarer<TPNBasicSinkPin>& P) {
        P.Property("IgnoreUpstream", &TPNBasicSinkPin::GetIgnoreUpstream,
                   &TPNBasicSinkPin::SetIgnoreUpstream)
            .Default(false);
    }

    virtual void RestrictDownstreamTypesUp(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) = 0;
    virtual void RestrictUpstreamTypesUp(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) = 0;
    virtual HRESULT CheckUpstreamTypeUp(const TGUID& ID, TPNBasicPin* AOrigin) = 0;
    virtual HRESULT CheckDownstreamTypeUp(const TGUID& ID, TPNBasicPin* AOrigin) = 0;
    virtual void RenegotiateFromRoot(const TGUID& ID, const TGUID* AOld) = 0;
    virtual void RenegotiateDown(const TGUID& ID, const TGUID* AOld) = 0;
    virtual Boolean CanNegotiateUpstream(TPNSourcePin* ASourcePin, Boolean UseConverters) = 0;
    virtual std::string GetUpStreamLinkName() = 0;
    virtual std::string GetDownStreamLinkName() = 0;
    // Down steps of the walks (reached from a source above).
    virtual void RestrictDownstreamTypesDown(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) = 0;
    virtual void RestrictUpstreamTypesDown(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) = 0;
    virtual HRESULT CheckUpstreamTypeDown(const TGUID& ID, TPNBasicPin* AOrigin) = 0;
    virtual HRESULT CheckDownstreamTypeDown(const TGUID& ID, TPNBasicPin* AOrigin) = 0;

    Boolean IsCompatible(TPNBasicPin* OtherPin, Boolean UseConverters) override;
    Boolean CanConnectWith(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                           TPNFormatConverterClass& ConverterClass, Boolean UseConverters) override;

    Boolean GetIgnoreUpstream() const { return FIgnoreUpstream; }
    void SetIgnoreUpstream(Boolean AValue) { FIgnoreUpstream = AValue; }
    // FIgnoreUpstream, or no own types.
    Boolean IsUpstreamIgnored();
    void AddFunctionDependant(TPNSourcePin* APin);
    void RemoveFunctionDependant(TPNSourcePin* APin);
    void AddDataTypeDependant(TPNSourcePin* APin);
    void RemoveDataTypeDependant(TPNSourcePin* APin);
    std::vector<TPNSourcePin*> DataTypeDependants();
    std::vector<TPNSourcePin*> FunctionDependants();

protected:
    std::vector<TPNSourcePin*> FFunctionDependants; // not owned; guarded by the pin lock
    std::vector<TPNSourcePin*> FDataTypeDependants; // not owned; guarded by the pin lock
    Boolean FIgnoreUpstream = false;
};

class TPNSinkPin : public TPNBasicSinkPin {
    PN_CLASS(TPNSinkPin, TPNBasicSinkPin)
    using TPNBasicSinkPin::TPNBasicSinkPin;
    void BeforeDestruction() override;

    virtual TPNBasicPin* GetSourcePin();
    TPNBasicPin* SourcePin() { return GetSourcePin(); }
    void SetSourcePin(TPNBasicPin* APin) { Connect(APin); }
    virtual Boolean IsSourcePinStored();
    // The converter between the source and this sink, or null.
    IPtr<IPNFormatConverter> FormatConverter();
    TGUID DownStreamID();
    TGUID UpStreamID();
    TPNBasicPin* ConnectionSourcePin();
    // The source this sink stands linked to (the pin stored in "SourcePin").
    TPNBasicPin* RealSourcePin();

    void Assign(TPersistent* Source) override;
    void ForgetPin(TPNBasicPin* APin) override;
    void DetachPin(TPNBasicPin* APin, Boolean KeepAsUnloaded) override;
    TPNPinType GetPinType() override { return ptSink; }
    TPNBasicPin* GetNotifyAfterPin(TPNBasicPin* APin) override;
    Boolean DirectDependsOn(TPNBasicPin* OtherPin) override;
    TGUID GetConnectionID(TPNBasicPin* OtherPin) override;
    Boolean DependsOn(TPNBasicPin* OtherPin) override;
    Boolean IsConnected() override;
    Boolean IsConnectedTo(TPNBasicPin* OtherPin) override;
    Boolean IsConnectedByConverterTo(TPNBasicPin* OtherPin) override;
    Boolean ConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) override;
    Boolean CanConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin,
                            Boolean UseConverters) override;
    void Disconnect() override;
    void DisconnectFrom(TPNBasicPin* OtherPin) override;
    TPNNotifyResult Notify(const IPtr<IPNNotifyOperation>& Operation) override;
    Boolean HasStateConverter() override;
    Boolean IsFormStored() override;
    // Adds "SourcePin" and "StateConverter" (PNPinsStoring.cpp).
    void DefineProperties(TFiler& Filer) override;
    Integer GetConnectedPinCount() override;
    TPNBasicPin* GetConnectedPin(Integer Index) override;
    Boolean CanConnectToStateWith(TPNStateDispatcher* ADispatcher, IPtr<IPNFormatConverter>& Converter,
                                  TPNFormatConverterClass& ConverterClass,
                                  Boolean UseConverters) override;
    void DetachDirectLinks() override;
    std::string GetLinkDisplayName() override;
    Boolean LinkToName(TComponent* ARoot, const std::string& AName) override;
    Boolean IsLinkedTo(const std::string& PinName) override;
    Boolean ConnectToState(TPNStateDispatcher* ADispatcher) override;
    Boolean ConnectToStateAfter(TPNStateDispatcher* ADispatcher, TPNBasicPin* NotifyAfterPin) override;
    void AnnounceStateLink() override;
    HRESULT SupportsStreamType(const TGUID& ID) override;
    TGUID GetPrimaryConnectionID() override;
    void GetDownstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) override;
    void GetUpstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) override;
    HRESULT CheckDownstreamType(const TGUID& ID) override;
    HRESULT CheckUpstreamType(const TGUID& ID) override;
    void CollectFunctionChains(TInterfaceList* AChains, TPNObjectList* AChain) override;

    void RestrictDownstreamTypesUp(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) override;
    void RestrictUpstreamTypesUp(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) override;
    HRESULT CheckUpstreamTypeUp(const TGUID& ID, TPNBasicPin* AOrigin) override;
    HRESULT CheckDownstreamTypeUp(const TGUID& ID, TPNBasicPin* AOrigin) override;
    void RestrictDownstreamTypesDown(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) override;
    void RestrictUpstreamTypesDown(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) override;
    HRESULT CheckUpstreamTypeDown(const TGUID& ID, TPNBasicPin* AOrigin) override;
    HRESULT CheckDownstreamTypeDown(const TGUID& ID, TPNBasicPin* AOrigin) override;
    void RenegotiateFromRoot(const TGUID& ID, const TGUID* AOld) override;
    void RenegotiateDown(const TGUID& ID, const TGUID* AOld) override;
    Boolean CanNegotiateUpstream(TPNSourcePin* ASourcePin, Boolean UseConverters) override;
    std::string GetUpStreamLinkName() override;
    std::string GetDownStreamLinkName() override;

    // Links by name: "nil" disconnects; otherwise the named pin or a placeholder.
    Boolean TryLinkTo(TComponent* ARoot, const std::string& AIdentName,
                      const std::string& ADisplayName, Boolean SaveForm);
    TGUID ChooseUpstreamID(TPNSourcePin* ASourcePin, const TGUID& APreferredID);
    std::string GetSourceLinkName();

    // Used by the pin code that completes links on the sink's behalf
    // (converter insertion, placeholders, state links through converters).
    void SetSourceFields(TPNBasicPin* AConnection, TPNBasicPin* AReal);
    void SetConnectionSourcePin(TPNBasicPin* AConnection);

protected:
    TPNBasicPin* FConnectionSourcePin = nullptr; // guarded by the pin lock
    TPNBasicPin* FRealSourcePin = nullptr;       // guarded by the pin lock
    TPNBasicPin* FIntRealSourcePin = nullptr;    // guarded by the pin lock
    TPNSubmit FSubmitFunction;                   // guarded by the pin lock
    TGUID FConnectedID;                          // guarded by the pin lock
    Boolean FInConnect = false;                  // guarded by the pin lock
    // Serialises the link changes of this sink (ConnectAfter, Disconnect,
    // BeforeDestruction). Taken before any pin lock, never while this thread
    // holds one, except when re-entered by the thread that holds it.
    std::recursive_mutex FLinkLock;
};
