// Unit PNPins, state links: TPNStateDispatcher, a named group of pins in which
// every pin sees the operations of every other, and TPNStatePin, the plain
// state pin whose connections always go through a dispatcher.
//
// A dispatcher lists its members in join order, each with the pin it is
// notified after; it keeps the converters that state links through converters
// need, and is registered by name in the design-time or run-time list so that
// stored links find it again. It frees itself when fewer than two members
// would remain. Names made by Create are the form's name, "Link" and the
// first free number ("Form1Link1", "Form1Link2" ...).
//
// Re-entrancy of a group delivery (NotifyDispatcherPins):
//   1. The members are copied under the dispatcher's lock; each copied member
//      holds a usage section of its destroy lock (and its converter, if any)
//      until its delivery is over, so a member cannot be destroyed under it.
//   2. A member that leaves during the delivery still gets it from the copy;
//      a member that joins is seen by the next delivery.
//   3. A dispatcher that would free itself while a delivery runs is freed by
//      the last delivery that ends.
//
// Ownership: a dispatcher owns its storages and converter references; the
// global lists do not own dispatchers.
// Threads: PinRegistryLock guards the global lists; each dispatcher has its
// own recursive lock; no dispatcher lock is held while a member handles an
// operation.
#pragma once

#include <mutex>

#include "framework/PNPinsBase.h"

class TPNDispatcherPinStorage : public TObject {
    PN_CLASS(TPNDispatcherPinStorage, TObject)
    TPNDispatcherPinStorage(TPNBasicPin* AConnectionPin, TPNBasicPin* ARealPin, TPNBasicPin* AAfterPin)
        : ConnectionPin(AConnectionPin), RealPin(ARealPin), AfterPin(AAfterPin) {}
    TPNBasicPin* ConnectionPin;
    TPNBasicPin* RealPin;
    TPNBasicPin* AfterPin;
};

class TPNStateDispatcher : public TPNPinObject {
    PN_CLASS(TPNStateDispatcher, TPNPinObject)
    // CreateNamed.
    TPNStateDispatcher(const std::string& AName, Boolean ADesignTime);
    // Create: the unique name for the form.
    explicit TPNStateDispatcher(TComponent* AOwnerForm);
    ~TPNStateDispatcher() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    static TPNStateDispatcher* GetByName(const std::string& AName, Boolean ADesignTime);
    static TPNStateDispatcher* GetByNameCreate(TPNBasicPin* APin, const std::string& AName,
                                               Boolean ADesignTime);
    static std::string GetUniqueName(TComponent* AOwnerForm);
    static Boolean IsUniqueName(const std::string& AName, Boolean ADesignTime);

    const std::string& Name() const { return FName; }
    void SetName(const std::string& AName) { FName = AName; }

    virtual Integer GetPinCount();
    Integer PinCount() { return GetPinCount(); }
    virtual TPNBasicPin* GetPin(Integer Index);
    virtual TPNBasicPin* GetConnectionPin(Integer Index);
    virtual TPNBasicPin* GetAfterPin(Integer Index);
    virtual void AddPin(TPNBasicPin* AConnectionPin, TPNBasicPin* ARealPin) {
        AddPinAfter(AConnectionPin, ARealPin, nullptr);
    }
    virtual void AddPinAfter(TPNBasicPin* AConnectionPin, TPNBasicPin* ARealPin,
                             TPNBasicPin* NotifyAfterPin);
    // Removes APin; members notified after APin are re-chained to APin's own
    // after-pin. The dispatcher frees itself when no member remains.
    virtual void RemovePin(TPNBasicPin* APin);
    Boolean IsConnectedTo(TPNBasicPin* APin);
    void DisconnectAll();
    Boolean CanConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin, Boolean UseConverters);
    Boolean IsCrosForm();
    Boolean ConnectedToForm(TComponent* AOwnerComponent);
    TPNBasicPin* GetAfterPinOf(TPNBasicPin* APin);
    std::string GetAfterPinDisplayName(TPNBasicPin* APin) override;
    void SetAfterPinByName(TPNBasicPin* APin, const std::string& AName) override;
    void ForgetPin(TPNBasicPin* APin) override;
    void AnnounceNewLink(TPNBasicPin* APin);
    void ClearSavedForms();
    void AddSavedForm(TComponent* AForm);
    Boolean IsSavedForm(TComponent* AForm);
    Integer CountSaved();
    // Converters created for state links through converters.
    void AddFormatConverter(const IPtr<IPNFormatConverter>& AConverter);
    Integer ConverterCount();
    IPtr<IPNFormatConverter> FormatConverterAt(Integer Index);

    // One member copied for a delivery; keeps the member usable meanwhile.
    struct TMemberSnapshot {
        TPNBasicPin* ConnectionPin;
        TPNBasicPin* RealPin;
        IPtr<IPNDestroyLockSection> Usage;
        IPtr<IPNFormatConverter> Converter;
    };
    // Copies the members and marks a delivery in progress; EndDelivery ends
    // it (and frees the dispatcher when it dissolved meanwhile).
    std::vector<TMemberSnapshot> BeginDelivery();
    void EndDelivery();

private:
    // Frees the dispatcher now, or when the last running delivery ends.
    void FreeWhenUnused();

    std::string FName;
    std::vector<TPNDispatcherPinStorage*> FPins; // owned; guarded by the dispatcher lock
    std::vector<IPtr<IPNFormatConverter>> FFormatConverters; // guarded by the dispatcher lock
    std::vector<TComponent*> FSavedForms;        // guarded by the dispatcher lock
    Integer FCountSaved = 0;                     // guarded by the dispatcher lock
    [[maybe_unused]] Boolean FDesignTime;
    std::mutex FUseLock;        // guards the two fields below
    Integer FDeliveries = 0;    // running group deliveries
    Boolean FFreePending = false;
};

class TPNStatePin : public TPNPin {
    PN_CLASS(TPNStatePin, TPNPin)
    using TPNPin::TPNPin;

    virtual Integer GetPinCount();
    Integer PinCount() { return GetPinCount(); }
    virtual TPNBasicPin* GetPin(Integer Index);
    TPNPinType GetPinType() override { return ptState; }
    TGUID GetConnectionID(TPNBasicPin* OtherPin) override;
    Boolean DirectDependsOn(TPNBasicPin* OtherPin) override { return IsConnectedTo(OtherPin); }
    Boolean DependsOn(TPNBasicPin* OtherPin) override { return DirectDependsOn(OtherPin); }
    Boolean IsCompatible(TPNBasicPin* OtherPin, Boolean UseConverters) override;
    Boolean CanConnectWith(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                           TPNFormatConverterClass& ConverterClass, Boolean UseConverters) override;
    void AnnounceStateLink() override;
    std::string GetLinkDisplayName() override;
    Boolean LinkToName(TComponent* ARoot, const std::string& AName) override;
    Boolean TryLinkTo(TComponent* ARoot, const std::string& ASinkName);
};
