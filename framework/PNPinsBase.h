// Unit PNPins, pin base: the pin kinds, the per-pin list of stream types with
// their submit routines, and the root classes of every pin: TPNPinObject,
// TPNBasicPin (identity, destroy lock, state links through a dispatcher),
// TPNPin (owned by a component, its own stream types, owner lock as slave)
// and TPNStreamPin (the hooks of the stream-type restriction walks).
//
// A stream type is the GUID of a stream interface. A pin answers a stream
// interface when its class declared it (AddAnsweredStream in the
// constructor); every interface a pin answers leads to its DispatchData.
// Pins are not reference counted: _AddRef/_Release do nothing, and a pin lives
// exactly as long as its owner keeps it (Create<T>(...) / Free()).
//
// Declaring pins (a component's constructor):
//     FOutputPin = Create<TPNRealSourcePin>(this);           // typed pin
//     FInputPin = Create<TMySinkPin>(this);                  // own sink class:
//         AddAnsweredStream(IPNRealStream::IID);             //   what it accepts
//         AddType(IPNClockStream::IID, MakeMethod<&TMySinkPin::Up>(this)); // upstream
// and the destructor frees them (Free()).
//
// Lock order: a source pin's lock before its sinks' (a sink gives up its own
// lock before it takes its source's and re-reads its state afterwards); the
// owner's lock is given up during deliveries; PinRegistryLock is never held
// while a pin lock is waited for; a destroy-lock wait gives up the waiting
// pin's own levels and does not wait for the calling thread's own uses.
//
// Ownership: the pin owns its stream-type list and destroy lock; it holds no
// reference to its owner component beyond the plain pointer.
// Threads: any thread may call a pin. Each operation runs under the pin's own
// recursive lock (ReadLock/WriteLock, with the owner's lock as slave). A pin
// never holds its own lock, nor its owner's, while a partner handles an
// operation (state deliveries hold only usage sections of destroy locks).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "framework/PNPinsGlobals.h"

class TPNBasicPin;
class TPNPin;
class TPNStateDispatcher;
class TPNFormatConverter;
class TPNSourcePin;
class TPNBasicSinkPin;
class TPNSinkPin;
class TPNStatePin;
class TPNUnloadedPin;
class TPNObjectList;

enum TPNPinType : Byte { ptSource, ptSink, ptState, ptMultiSink, ptDispatcher };

// Delivers one operation to one handler pin in one stream type.
using TPNSubmit = TMethod<TPNNotifyResult(IPNStream* Handler, PDataTypeID DataTypeID,
                                          const IPtr<IPNNotifyOperation>& Operation,
                                          TPNNotifyState State)>;

struct IPNFormatConverter : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{F8E1AE7F-ABD3-4BC0-984D-2CC34D2D83CB}");
    virtual TPNFormatConverter* Instance() = 0;
};

struct TPNPinTypeEntry {
    TGUID ID;
    TPNSubmit SubmitFunction;
};

// Ordered list of the stream types a pin accepts or offers; searches that
// choose a type go from the last entry to the first (later is preferred).
class TPNPinStreamType : public TObject {
    PN_CLASS(TPNPinStreamType, TObject)

    // Replaces the submit routine of an equal ID in place, else appends.
    void AddType(const TGUID& ID, TPNSubmit SubmitFunction);
    void RemoveType(const TGUID& ID);
    void SwapPosition(Integer Index1, Integer Index2);
    void ClearTypes() { Types.clear(); }
    const TGUID& GetID(Integer Index) const { return Types[Index].ID; }
    TPNSubmit GetSubmitFunc(Integer Index) const { return Types[Index].SubmitFunction; }
    Integer GetLength() const { return Count(); }
    Integer Count() const { return static_cast<Integer>(Types.size()); }
    Integer IndexOf(const TGUID& ID) const;
    bool Contains(const TGUID& ID) const { return IndexOf(ID) >= 0; }

    std::vector<TPNPinTypeEntry> Types;
};

// Working list of the connection search and the restriction walks.
class TPNPinTypeRestricted : public TPNPinStreamType {
    PN_CLASS(TPNPinTypeRestricted, TPNPinStreamType)
    // Removes every entry whose ID fails AKeep, keeping the order of the rest.
    template <class Pred> void Filter(Pred AKeep) {
        std::erase_if(Types, [&](const TPNPinTypeEntry& E) { return !AKeep(E.ID); });
    }
    Boolean Ordered = false;
};

class TPNPinObject : public TPNObject {
    PN_CLASS(TPNPinObject, TPNObject)
    virtual void ForgetPin(TPNBasicPin* APin) {}
    virtual void ReplaceAfterPin(TPNBasicPin* AOldPin, TPNBasicPin* ANewPin) {}
    virtual void SetAfterPinByName(TPNBasicPin* APin, const std::string& AName) {}
    virtual std::string GetAfterPinDisplayName(TPNBasicPin* APin) { return ""; }
};

class TPNBasicPin : public TPNPinObject, public IPNBasicStream {
    PN_CLASS(TPNBasicPin, TPNPinObject)
    TPNBasicPin();
    ~TPNBasicPin() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;
    // A pin freed by the thread delivering into it (its handler frees it) is
    // unlinked at once and deleted when that delivery returns.
    bool DeferDelete() override;

    // IInterface without counting; answers IPNStream and the declared streams.
    HRESULT QueryInterface(const TGUID& IID, void** Obj) override;
    std::int32_t _AddRef() override { return 1; }
    std::int32_t _Release() override { return 1; }
    bool GetInterface(const TGUID& IID, void** Obj) override;
    // IPNBasicStream: operations delivered to this pin in a stream type it
    // answers. Empty result here.
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override {
        return {};
    }

    TObject** CurrentEditorPtr = nullptr; // cleared by the destructor
    TObject* OwnerPinList() const { return FOwnerPinList; }
    void SetOwnerPinList(TObject* AList) { FOwnerPinList = AList; }
    TObject* CustomData() const { return FCustomData; }
    void SetCustomData(TObject* AData) { FCustomData = AData; }
    TPNStateDispatcher* Dispatcher() const { return FDispatcher; }
    const IPtr<IPNDestroyLock>& DestroyLockIntf() const { return FDestroyLock; }
    bool GetIsRealPin() const;

    TComponent* GetOwner() override { return nullptr; }
    TComponent* Owner() { return GetOwner(); }
    virtual Boolean IsOwnerDestroying() { return false; }
    virtual void DetachPin(TPNBasicPin* APin, Boolean KeepAsUnloaded) {}
    virtual void AttachPinAfter(TPNBasicPin* ASinkPin, TPNBasicPin* NotifyAfterPin) {}
    virtual void PartnerDetached() {}
    virtual Boolean CanConnectWith(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                                   TPNFormatConverterClass& ConverterClass, Boolean UseConverters) = 0;
    virtual TPNPinType GetPinType() = 0;
    virtual TPNBasicPin* GetNotifyAfterPin(TPNBasicPin* APin);
    virtual Boolean DirectDependsOn(TPNBasicPin* OtherPin) { return DependsOn(OtherPin); }
    virtual TGUID GetConnectionID(TPNBasicPin* OtherPin) { return {}; }
    virtual std::string GetRootName();
    virtual TComponent* GetRoot();
    virtual std::string GetName() = 0;
    virtual std::string GetSaveName() { return GetName(); }
    virtual std::string GetOwnerName();
    virtual std::string GetFullName(Boolean IncludeRootForm) = 0;
    virtual std::string GetFullIdentName(Boolean IncludeRootForm) = 0;
    virtual Boolean DependsOn(TPNBasicPin* OtherPin) = 0;
    virtual Boolean IsCompatible(TPNBasicPin* OtherPin, Boolean UseConverters) = 0;
    virtual Boolean IsConnected() { return IsStateConnected(); }
    virtual Boolean IsStateConnected();
    virtual Boolean IsConnectedTo(TPNBasicPin* OtherPin) { return IsConnectedByStateTo(OtherPin); }
    virtual Boolean IsConnectedToAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
        return IsConnectedByStateToAfter(OtherPin, NotifyAfterPin);
    }
    virtual Boolean IsConnectedToState(TPNStateDispatcher* ADispatcher);
    virtual Boolean IsConnectedByStateTo(TPNBasicPin* OtherPin);
    virtual Boolean IsConnectedByStateToAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin);
    virtual Boolean IsConnectedByConverterTo(TPNBasicPin* OtherPin) { return false; }
    virtual Boolean ConnectByState(TPNBasicPin* OtherPin) { return ConnectByStateAfter(OtherPin, nullptr); }
    virtual Boolean ConnectByStateAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin);
    virtual Boolean Connect(TPNBasicPin* OtherPin) { return ConnectAfter(OtherPin, nullptr); }
    virtual Boolean ConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin);
    virtual Boolean CanConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin,
                                    Boolean UseConverters);
    virtual void Disconnect();
    virtual void DisconnectFrom(TPNBasicPin* OtherPin);
    virtual TPNNotifyResult Notify(const IPtr<IPNNotifyOperation>& Operation) { return {}; }
    virtual void JoinDispatcherByName(const std::string& AName);
    virtual void PopulateUnloadedPins() {}
    virtual Boolean IsStateStored();
    virtual Boolean HasStateConverter() { return false; }
    virtual Boolean IsFormStored() { return IsStateStored(); }
    virtual Integer GetConnectedPinCount() { return 0; }
    virtual TPNBasicPin* GetConnectedPin(Integer Index) { return nullptr; }
    virtual TPNBasicPin* GetConnectedAfterPin(Integer Index) {
        return GetNotifyAfterPin(GetConnectedPin(Index));
    }
    virtual Integer GetConnectedDispatcherCount() { return FDispatcher ? 1 : 0; }
    virtual TPNStateDispatcher* GetConnectedDispatcher(Integer Index) { return FDispatcher; }
    virtual void SetInEditor(Boolean Value) {}
    virtual Boolean CanConnectToStateWith(TPNStateDispatcher* ADispatcher,
                                          IPtr<IPNFormatConverter>& Converter,
                                          TPNFormatConverterClass& ConverterClass,
                                          Boolean UseConverters);
    virtual void DetachDirectLinks() {}
    virtual std::string GetLinkDisplayName();
    virtual Boolean LinkToName(TComponent* ARoot, const std::string& AName) { return false; }
    virtual Boolean IsLinkedTo(const std::string& PinName);
    virtual Boolean ConnectToState(TPNStateDispatcher* ADispatcher) {
        return ConnectToStateAfter(ADispatcher, nullptr);
    }
    virtual Boolean ConnectToStateAfter(TPNStateDispatcher* ADispatcher, TPNBasicPin* NotifyAfterPin);
    virtual TPNStateDispatcher* CreateDispatcher(TComponent* AOwnerForm);
    virtual TPNStateDispatcher* CreateNamedDispatcher(const std::string& AName, Boolean ADesignTime);
    virtual Boolean IsDesigning() = 0;
    virtual TGUID FindConnectionID(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                                   TPNFormatConverterClass& ConverterClass, Boolean UseConverters) = 0;
    virtual TPNNotifyResult NotifyDispatcherPins(const IPtr<IPNNotifyOperation>& Operation,
                                                 TPNNotifyState State, TPNBasicPin* OnlyPin) = 0;
    virtual void AnnounceStateLink() {}
    // 0 when the pin answers the stream interface ID.
    virtual HRESULT SupportsStreamType(const TGUID& ID);

    Boolean CanConnectTo(TPNBasicPin* OtherPin, Boolean UseConverters);
    // Why Connect(OtherPin) refuses the link, for the caller to show: the
    // stream types the source pin offers and those the sink pin accepts, by
    // their registered names, when no type and no registered converter
    // joins them; else the pin itself, two sources or two sinks, a
    // difference in design mode, upstream types that cannot be met, or a
    // link that would make a loop. Empty when Connect(OtherPin) would link
    // (or the two are linked already). It asks the pins as they are now:
    // asked right after a refused Connect, it names that refusal's reason.
    std::string ConnectionError(TPNBasicPin* OtherPin);
    Boolean CanConnectToState(TPNStateDispatcher* ADispatcher);
    // A leading stored form name followed by "." becomes the current root's name.
    void ReplaceLoadFormName(std::string& AName);
    void SetLoadFormName(const std::string& AName) { FLoadFormName = AName; }
    const std::string& LoadFormName() const { return FLoadFormName; }
    // The dispatcher field, set by dispatchers and the joining code.
    void SetDispatcher(TPNStateDispatcher* ADispatcher) { FDispatcher = ADispatcher; }
    // Whether the pin answers the stream interface ID (declared streams).
    bool AnswersStream(const TGUID& ID) const;

    // Stored wiring ("Form", "State"): defined by TPNPin; a placeholder stores nothing.
    virtual void DefineProperties(TFiler& Filer) override {}

protected:
    // Declares a stream interface this pin answers (constructors only).
    void AddAnsweredStream(const TGUID& ID) { FAnsweredStreams.push_back(ID); }
    // Converter insertion of a state link (dispatcher D, sink OtherPin).
    void InsertStateConverter(TPNStateDispatcher* D, const IPtr<IPNFormatConverter>& Converter,
                              TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin);

    TObject* FOwnerPinList = nullptr;  // the pin list holding this pin, or null
    TObject* FCustomData = nullptr;    // free for the owner
    std::string FLoadFormName;         // form name read from "Form"
    IPtr<IPNDestroyLock> FDestroyLock; // usage and destroy counter
    IPtr<IPNDestroyLockSection> FDestroyingSection; // held from BeforeDestruction to the end
    TPNStateDispatcher* FDispatcher = nullptr; // guarded by the pin lock
    std::vector<TGUID> FAnsweredStreams;        // fixed after construction
};

class TPNPin : public TPNBasicPin {
    PN_CLASS(TPNPin, TPNBasicPin)
    explicit TPNPin(TComponent* AOwner) : TPNPin(AOwner, nullptr) {}
    // CreateLock: shares the owner's lock as the slave of every pin lock.
    TPNPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock);
    ~TPNPin() override;

    IPtr<IPNLockSection> ReadLock() override;
    IPtr<IPNLockSection> WriteLock() override;
    const IPtr<IPNLock>& SlaveLock() const override { return FOwnerLock; }
    TComponent* GetOwner() override { return FOwner; }
    Boolean IsOwnerDestroying() override;
    Boolean CanConnectWith(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                           TPNFormatConverterClass& ConverterClass, Boolean UseConverters) override;
    TGUID GetConnectionID(TPNBasicPin* OtherPin) override { return GetStateConnectionID(OtherPin); }
    std::string GetRootName() override;
    std::string GetName() override;
    std::string GetSaveName() override;
    std::string GetFullName(Boolean IncludeRootForm) override;
    std::string GetFullIdentName(Boolean IncludeRootForm) override;
    Boolean IsCompatible(TPNBasicPin* OtherPin, Boolean UseConverters) override;
    TPNNotifyResult Notify(const IPtr<IPNNotifyOperation>& Operation) override {
        return NotifyDispatcherPins(Operation, {}, nullptr);
    }
    void PopulateUnloadedPins() override;
    // "Form" and "State" (PNPinsStoring.cpp).
    void DefineProperties(TFiler& Filer) override;
    Boolean IsDesigning() override;
    TGUID FindConnectionID(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                           TPNFormatConverterClass& ConverterClass, Boolean UseConverters) override;
    TPNNotifyResult NotifyDispatcherPins(const IPtr<IPNNotifyOperation>& Operation,
                                         TPNNotifyState State, TPNBasicPin* OnlyPin) override;

    virtual TGUID GetPrimaryConnectionID();
    virtual TGUID GetStateConnectionID(TPNBasicPin* OtherPin);

    void AddType(const TGUID& ID, TPNSubmit SubmitFunction);
    // Returns the empty result unless the registry gives the type a send routine.
    TPNNotifyResult DefaultNotifyDispatcher(IPNStream* Handler, PDataTypeID DataTypeID,
                                            const IPtr<IPNNotifyOperation>& Operation,
                                            TPNNotifyState State);
    std::string GetConnectionName(TPNBasicPin* OtherPin) { return GetStreamTypeName(GetConnectionID(OtherPin)); }
    // Null for the null GUID and unlisted IDs; DefaultNotifyDispatcher for a
    // listed ID without a routine.
    TPNSubmit GetSubmitFunction(const TGUID& ID);
    static std::string GetStreamTypeName(const TGUID& ID);
    Boolean IsLoading();
    const IPtr<IPNLock>& OwnerLock() const { return FOwnerLock; }
    TPNPinStreamType* GetStreamType() { return StreamType; }
    // Nesting depth of deliveries through this pin (0 outside deliveries).
    Integer InSending();

protected:
    TComponent* FOwner;             // owning component, not owned
    std::string FLastRootName;      // guarded by the pin lock
    TPNPinStreamType* StreamType;   // owned; guarded by the pin lock
    std::atomic<Integer> FInSending{0}; // nested fan-outs and new-link notices running
    Boolean FIsLoaded = false;      // reserved
    IPtr<IPNLock> FOwnerLock;       // the owner's lock, or null
};

class TPNStreamPin : public TPNPin {
    PN_CLASS(TPNStreamPin, TPNPin)
    using TPNPin::TPNPin;

    virtual void GetDownstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin);
    virtual void GetUpstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin);
    virtual HRESULT CheckDownstreamType(const TGUID& ID) { return S_OK; }
    virtual HRESULT CheckUpstreamType(const TGUID& ID) { return S_OK; }
    virtual void CollectFunctionChains(TInterfaceList* AChains, TPNObjectList* AChain);

protected:
    // Appends the own (ID, routine) pairs to AList in own order.
    void CopyOwnTypes(TPNPinStreamType* AList);
};

// The framework's own error.
class EPNException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EPNException"; }
};

// Raises EPNException "The pin depends on itself. Please protect with
// functional dependency.".
[[noreturn]] void RaisePinDependsOnItself();
