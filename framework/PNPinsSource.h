// Unit PNPins, source pins: the output pin of a component. It keeps one entry
// per connected sink (stream type, submit routine, after-pin, ordering weight)
// and inserts a format converter from the registry, or reuses one it owns,
// when the types of the two sides do not meet. A connection is always
// completed by the sink side (TPNSinkPin::ConnectAfter); the source records it
// in AttachPinAfter.
//
// Sending: Notify(Operation) delivers to every sink (the fan-out);
// NotifyPin(APin, Operation) only to the entries of APin.
//
// Re-entrancy contract of the fan-out:
//   1. The entries are copied under the pin's lock into a delivery plan,
//      which later fan-outs share until the entries change; the plan is
//      delivered with no lock of the pin and none of its owner held (the
//      owner's and the input side's locks are given up for the whole fan-out
//      and re-taken afterwards, input lock first).
//   2. A sink attached during a fan-out is served from the next fan-out on.
//   3. A sink detached during a fan-out still gets this fan-out's delivery
//      unless it is being destroyed; detaching does not wait for the fan-out.
//      Each delivery counts as one into the receiving pin
//      (TPNDestroyLock::BeginDelivery, refused once the pin is being
//      destroyed) until it returns. Destroying a sink waits only for
//      deliveries into that sink on other threads, so no delivery reaches a
//      freed sink; a sink freed by its own handler is unlinked at once and
//      deleted when that delivery returns.
//   4. A fan-out nested more than 200 deep on one pin raises EPNException
//      "The pin depends on itself. Please protect with functional dependency."
//      before delivering; outer fan-outs unwind and restore their state.
//   5. Two threads may send at once; each delivers its own copy.
//   6. A handler may disconnect or free its own sink or any other sink of the
//      same source, and may wait for another thread doing so, as long as that
//      thread does not free the sink being delivered to (that would wait for
//      the handler).
// After each fan-out the entries are re-ordered (SortSinkEntries): sinks whose
// deliveries report changed data drift to the end; a sink connected after
// another one is served after it; equal entries keep their order.
//
// Ownership: entries are owned by the pin; converters are held by reference.
// Threads: any thread may send, connect or disconnect.
#pragma once

#include <atomic>
#include <memory>

#include "framework/PNPinsDepend.h"

struct TPNPinEntry {
    TPNBasicPin* ConnectionPin = nullptr; // receives: the sink, or a converter's input pin
    TPNBasicPin* RealPin = nullptr;       // the sink this entry stands for
    TPNBasicPin* NotifyAfterPin = nullptr;
    TGUID ConnectedID;
    TPNSubmit SubmitFunction;
    Integer ModificationLevel = 0;
};
using PPNPinEntry = TPNPinEntry*;

// One element of a fan-out's copy.
struct TPNNotifyPinEntry {
    TPNPinEntry Entry;
    IPtr<IPNFormatConverter> Converter; // keeps a converter alive for the fan-out
    IPtr<IPNDestroyLock> Receiver;      // destroy lock of Entry.ConnectionPin
    // Entry.ConnectionPin's answer for Entry.ConnectedID when it is the pin's
    // own stream interface (valid while the pin is), else null.
    IPNBasicStream* Stream = nullptr;
};
using TPNPinEntryListNotifyArray = std::vector<TPNNotifyPinEntry>;

// The fan-out's copy of the entries, in delivery order, with a shared
// converter's duplicate entries left without submit routine. It is built
// under the pin's lock when the entries changed since the last one and is
// shared by the fan-outs (each keeps it alive while it delivers); it holds
// the receivers' destroy locks but no converter (a fan-out references the
// converters itself, so a converter never outlives its link because of it).
// It also keeps each receiver's stream interface for the connected type,
// published to the submit routine during the delivery (TPNHandlerStream).
struct TPNNotifyPlan {
    TPNPinEntryListNotifyArray Items;
    bool HasConverters = false;
};

// The entries of a source pin, in delivery order (owns the records).
class TPNPinEntryList : public TObject {
    PN_CLASS(TPNPinEntryList, TObject)
    ~TPNPinEntryList() override { Clear(); }
    PPNPinEntry Add();
    void Remove(PPNPinEntry Item);
    void Delete(Integer Index);
    void Clear();
    PPNPinEntry GetItemByPin(TPNBasicPin* APin) const;
    PPNPinEntry GetItem(Integer Index) const { return FItems[Index]; }
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    Integer IndexOf(PPNPinEntry Item) const;
    void Move(Integer AFrom, Integer ATo);
    template <class Less> bool IsSorted(Less ALess) const {
        return std::is_sorted(FItems.begin(), FItems.end(), ALess);
    }
    template <class Less> void StableSort(Less ALess) {
        std::stable_sort(FItems.begin(), FItems.end(), ALess);
    }

private:
    std::vector<PPNPinEntry> FItems;
};

using TPNFormatConverterList = std::vector<IPtr<IPNFormatConverter>>;

// Stream type from ASource toward ASinkPin (see the source's comments).
TGUID FindSinkConnectionID(TPNSourcePin* ASource, TPNBasicPin* ASinkPin, Boolean UseConverters,
                           Boolean UseRegistry, IPtr<IPNFormatConverter>& Converter,
                           TPNFormatConverterClass& ConverterClass);
TGUID FindSinkConnectionID(TPNSourcePin* ASource, TPNBasicPin* ASinkPin, Boolean UseConverters,
                           Boolean UseRegistry);

class TPNSourcePin : public TPNStreamPin {
    PN_CLASS(TPNSourcePin, TPNStreamPin)
    explicit TPNSourcePin(TComponent* AOwner) : TPNSourcePin(AOwner, nullptr, nullptr) {}
    // CreateLock: the owner's lock and the lock of its input side (either may
    // be null) are given up during every fan-out.
    TPNSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                 const IPtr<IPNLock>& AInputOwnerLock);
    ~TPNSourcePin() override;

    void ForgetPin(TPNBasicPin* APin) override;
    void ReplaceAfterPin(TPNBasicPin* AOldPin, TPNBasicPin* ANewPin) override;
    void SetAfterPinByName(TPNBasicPin* APin, const std::string& AName) override;
    std::string GetAfterPinDisplayName(TPNBasicPin* APin) override;
    void DetachPin(TPNBasicPin* APin, Boolean KeepAsUnloaded) override;
    void AttachPinAfter(TPNBasicPin* ASinkPin, TPNBasicPin* NotifyAfterPin) override;
    Boolean CanConnectWith(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                           TPNFormatConverterClass& ConverterClass, Boolean UseConverters) override;
    TPNPinType GetPinType() override { return ptSource; }
    TPNBasicPin* GetNotifyAfterPin(TPNBasicPin* APin) override;
    Boolean DirectDependsOn(TPNBasicPin* OtherPin) override;
    TGUID GetConnectionID(TPNBasicPin* OtherPin) override;
    Boolean DependsOn(TPNBasicPin* OtherPin) override;
    Boolean IsCompatible(TPNBasicPin* OtherPin, Boolean UseConverters) override;
    Boolean IsConnected() override;
    Boolean IsConnectedTo(TPNBasicPin* OtherPin) override;
    Boolean IsConnectedToAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) override;
    Boolean IsConnectedByConverterTo(TPNBasicPin* OtherPin) override;
    Boolean ConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) override;
    Boolean CanConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin,
                            Boolean UseConverters) override;
    void Disconnect() override;
    void DisconnectFrom(TPNBasicPin* OtherPin) override;
    TPNNotifyResult Notify(const IPtr<IPNNotifyOperation>& Operation) override {
        return NotifyPin(nullptr, Operation);
    }
    Boolean IsFormStored() override;
    // Adds "SinkPins" (PNPinsStoring.cpp).
    void DefineProperties(TFiler& Filer) override;
    Integer GetConnectedPinCount() override { return GetSinkCount(); }
    TPNBasicPin* GetConnectedPin(Integer Index) override { return GetSinkPin(Index); }
    void SetInEditor(Boolean Value) override { FInEditor = Value; }
    std::string GetLinkDisplayName() override;
    Boolean LinkToName(TComponent* ARoot, const std::string& AName) override;
    Boolean IsLinkedTo(const std::string& PinName) override;
    void AnnounceStateLink() override;
    HRESULT SupportsStreamType(const TGUID& ID) override;
    TGUID GetPrimaryConnectionID() override;
    void GetDownstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) override;
    void GetUpstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) override;
    HRESULT CheckDownstreamType(const TGUID& ID) override;
    HRESULT CheckUpstreamType(const TGUID& ID) override;
    void CollectFunctionChains(TInterfaceList* AChains, TPNObjectList* AChain) override;

    virtual Integer GetSinkCount();
    Integer SinkCount() { return GetSinkCount(); }
    virtual TPNBasicPin* GetSinkPin(Integer Index);
    virtual Boolean CanConnectSink(TPNBasicSinkPin* ASinkPin, Boolean UseConverters);
    virtual void SendNewLink(TPNBasicPin* ASinkPin, TPNSubmit SubmitFunction);
    virtual void SendNewLinkTo(TPNBasicPin* APin);
    virtual Boolean IsSinkPinsStored();
    virtual Boolean InternalConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin);

    // The fan-out; APin null serves every entry, else only APin's entries.
    TPNNotifyResult NotifyPin(TPNBasicPin* APin, const IPtr<IPNNotifyOperation>& Operation);
    std::string GetSinkDisplayName(Integer Index);
    Integer GetConverterCount();
    Integer ConverterCount() { return GetConverterCount(); }
    TPNFunctionSinkPinList* FunctionSources() { return FFunctionSources; }
    TPNDataTypeSinkPinList* DataTypeSources() { return FDataTypeSources; }
    const IPtr<IPNLock>& InputOwnerLock() const { return FInputOwnerLock; }

    // For the restriction walks and tests: a copy of the entries, and the
    // entry of a sink (null without one). Both under the read lock.
    std::vector<TPNPinEntry> EntriesSnapshot();
    Integer ModificationLevelOf(TPNBasicPin* ASink);

protected:
    // Removes APin from both sides of the link (pin's DetachPin, sink's DetachPin).
    void DisconnectSink(TPNBasicPin* APin);
    // Re-orders the entries after a fan-out (under the write lock).
    void SortSinkEntries();
    // To be called (under the write lock) after any change of the entries or
    // of their fields: the next fan-out builds a new plan, and re-orders.
    void EntriesChanged() {
        FPlan.reset();
        FOrderIdle.store(false, std::memory_order_relaxed);
    }
    // The current plan, built when missing (under the lock).
    std::shared_ptr<const TPNNotifyPlan> CurrentPlanLocked();
    // Deletes APin's entry and drops the converters left without sinks
    // (under the write lock); true when there was an entry.
    Boolean RemoveEntryLocked(TPNBasicPin* APin, TPNFormatConverterList& ADropped);
    // Releases dropped converters with this pin's lock levels given up.
    void ReleaseConverters(TPNFormatConverterList& ADropped);

    friend void RenegotiateDown(TPNSourcePin*, const TGUID&, const TGUID*);
    friend void RenegotiateEntry(TPNSourcePin*, Integer, const TGUID&);
    friend TGUID FindSinkConnectionID(TPNSourcePin*, TPNBasicPin*, Boolean, Boolean,
                                      IPtr<IPNFormatConverter>&, TPNFormatConverterClass&);

    IPtr<IPNLock> FInputOwnerLock;             // may be null
    TPNPinEntryList* FSinkPins;                // owned; guarded by the pin lock
    TPNFormatConverterList FFormatConverters;  // guarded by the pin lock
    TPNFunctionSinkPinList* FFunctionSources;  // owned
    TPNDataTypeSinkPinList* FDataTypeSources;  // owned
    Boolean FInDependOn = false;               // guarded by the pin lock
    Boolean FInDisconnect = false;             // guarded by the pin lock
    Boolean FInEditor = false;
    std::shared_ptr<const TPNNotifyPlan> FPlan; // guarded by the pin lock; null: to be built
    // Set when a re-ordering pass would change nothing (every level 0, no
    // after-pin); cleared by any change of the entries and by a raised level.
    std::atomic<bool> FOrderIdle{false};
};
