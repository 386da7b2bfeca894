// Unit PNPins, pin names and placeholders. A pin is named by where it sits:
// its owner component's name and the path of published properties from the
// owner to the pin (or to the pin list holding it), with the root form's name
// in front when asked: "Form1.Filter1.OutputPin". Names are computed on
// demand by walking published properties; nothing is cached.
//
// TPNUnloadedPin stands in for a named pin that is not loaded yet: it
// collects the links made to it and hands them to the real pin
// (PopulatePinAndDestroy) once that pin exists. Every placeholder is owned by
// UnloadedPinsList; removing it from there destroys it.
//
// Ownership: see above.
// Threads: names are built and looked up on the main thread only, the thread
// that creates, renames, loads and frees components: a name is a walk over
// components and their published properties that no lock covers. Every
// routine below that builds or looks up a name (BuildPinName and so a pin's
// GetName/GetSaveName/GetFullName/GetFullIdentName, FindPropertyPath,
// CollectPublishedPins, CollectConnectablePins*, GetByIdentName,
// GetByDisplayName, GetByNameCreate) raises EPNException "Pin names are built
// and looked up on the main thread only." on any other thread. Off the main
// thread TPNPin::GetRootName answers the root name last seen on the main
// thread. GetByNameCreate looks up and creates under one hold of
// PinRegistryLock: one name, one placeholder. A placeholder's own names are
// fixed strings and may be read anywhere.
#pragma once

#include "framework/PNPinsBase.h"

class TPNPinEntryList;
class TStringList;

// Raises EPNException unless the calling thread is the main thread.
void CheckNameThread();

// The nearest form up the owner chain (the component itself included), else
// the topmost component below the application object; null for null.
TComponent* GetRootComponent(TComponent* AComponent);
Boolean InheritsFromClassName(TObject* AObject, const std::string& AClassName);
// Published-property path from AComponent to ATarget ("" when not found).
std::string FindPropertyPath(TComponent* AComponent, const std::string& AClassName, TObject* ATarget);

using TPNNamedPins = std::vector<std::pair<std::string, TObject*>>;
// Appends (path, pin) for every published pin of AComponent (nested settings
// objects to 20 levels); false when the walk was incomplete.
Boolean CollectPublishedPins(TComponent* AComponent, const std::string& AClassName,
                             TPNNamedPins& AStrings, Boolean AUseIdentNames);
std::string BuildPinName(TPNPin* APin, Boolean AIncludeRoot, Boolean AUseIdentNames);
// Flags: bit 0 compatibility (else CanConnectTo), bit 1 ident names, bit 2
// leave out pins APin directly depends on.
Boolean CollectConnectablePins(TPNNamedPins& AList, TComponent* ARoot, TPNBasicPin* APin,
                               const std::string& ASeparator, const std::string& APrefix, Byte AFlags);
Boolean CollectConnectablePinsOfRoot(TPNNamedPins& AList, TComponent* ARoot, TPNBasicPin* APin,
                                     Byte AFlags, const std::string& APrefix,
                                     const std::string& ASeparator);
Boolean CollectConnectablePinsOfOwnRoot(TPNNamedPins& AList, TPNBasicPin* APin,
                                        const std::string& ASeparator, Byte AFlags);

// Look-ups in a list of pins (AllPinsList, UnloadedPinsList).
TPNBasicPin* GetByIdentName(TObjectList* AList, TComponent* ARoot, const std::string& APinName);
TPNBasicPin* GetByDisplayName(TObjectList* AList, TComponent* ARoot, const std::string& APinName);
// The loaded pin of that name in AllPinsList, or a new placeholder; null for
// an empty identifier name.
TPNBasicPin* GetByNameCreate(TComponent* ARoot, TPNPinType AType, const std::string& APinIdentName,
                             const std::string& APinDisplayName, const std::string& ACreatedFrom);

class TPNUnloadedPin : public TPNBasicPin {
    PN_CLASS(TPNUnloadedPin, TPNBasicPin)
    TPNUnloadedPin(TComponent* ARoot, TPNPinType AType, const std::string& APinIdentName,
                   const std::string& APinDisplayName, const std::string& ACreatedFrom);
    ~TPNUnloadedPin() override;

    // Hands every link over to APin, then destroys the placeholder.
    void PopulatePinAndDestroy(TPNBasicPin* APin);

    void ForgetPin(TPNBasicPin* APin) override;
    void ReplaceAfterPin(TPNBasicPin* AOldPin, TPNBasicPin* ANewPin) override;
    void DetachPin(TPNBasicPin* APin, Boolean KeepAsUnloaded) override;
    void AttachPinAfter(TPNBasicPin* ASinkPin, TPNBasicPin* NotifyAfterPin) override;
    void PartnerDetached() override { RemovalCheck(); }
    Boolean CanConnectWith(TPNBasicPin*, IPtr<IPNFormatConverter>&, TPNFormatConverterClass&,
                           Boolean) override {
        return true;
    }
    TPNPinType GetPinType() override { return FType; }
    TComponent* GetRoot() override { return nullptr; }
    std::string GetName() override;
    std::string GetFullName(Boolean IncludeRootForm) override;
    std::string GetFullIdentName(Boolean AIncludeRootForm) override;
    Boolean DependsOn(TPNBasicPin*) override { return false; }
    Boolean IsCompatible(TPNBasicPin*, Boolean) override { return true; }
    Boolean IsConnected() override;
    Boolean IsConnectedTo(TPNBasicPin* OtherPin) override;
    Boolean ConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) override;
    void Disconnect() override;
    void SetInEditor(Boolean Value) override;
    Boolean IsDesigning() override { return true; }
    TGUID FindConnectionID(TPNBasicPin*, IPtr<IPNFormatConverter>&, TPNFormatConverterClass&,
                           Boolean) override {
        return {};
    }
    TPNNotifyResult NotifyDispatcherPins(const IPtr<IPNNotifyOperation>&, TPNNotifyState,
                                         TPNBasicPin*) override {
        return {};
    }

    const std::string& CreatedFrom() const { return FCreatedFrom; }
    Integer EntryCount();
    void SetOwnedByList(Boolean AValue) { FOwnedByList = AValue; }

private:
    void RemovalCheck();

    std::string FDisplayName;
    std::string FIdentName;
    TComponent* FRoot = nullptr; // not owned
    TPNPinType FType;
    Boolean FDesignTime = false;
    TPNPinEntryList* FConnectedPins; // owned; guarded by the pin lock
    std::string FCreatedFrom;
    Boolean FOwnedByList = false;
    Boolean FInRemove = false;
    Boolean FInEditor = false;
};
