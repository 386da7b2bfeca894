// Unit PNPins, pin dependencies: the lists through which a source pin names
// the sink pins of its own component that its output depends on, functionally
// (FunctionSources: the output is computed from the input; refuses links that
// would close a loop) or by data type (DataTypeSources: the output carries
// the input's stream type). Adding or removing a sink keeps the sink's
// reverse list of dependants in step.
//
// Also the source-pin steps of the stream-type restriction walks (the sink
// steps are methods of TPNSinkPin). Every walk carries an origin pin; reaching
// it again ends that branch, so walks through loops end.
//
// Ownership: the lists do not own their pins; a source pin owns its lists.
// Threads: every list operation takes the owning source's lock (write for
// Add/Remove, read for Count/GetPin).
#pragma once

#include "framework/PNPinsBase.h"

class TPNSinkPinList : public TObject {
    PN_CLASS(TPNSinkPinList, TObject)
    explicit TPNSinkPinList(TPNSourcePin* AOwner) : FOwner(AOwner) {}

    void Add(TPNBasicSinkPin* APin);
    virtual void Remove(TPNBasicSinkPin* APin);
    TPNBasicSinkPin* GetPin(Integer Index);
    Integer GetCount();
    Integer Count() { return GetCount(); }
    Boolean Contains(TPNBasicSinkPin* APin);
    // A copy of the pins, taken under the owner's read lock.
    std::vector<TPNBasicSinkPin*> Snapshot();

protected:
    virtual void Registered(TPNBasicSinkPin* APin) {}
    virtual void Unregistered(TPNBasicSinkPin* APin) {}

    std::vector<TPNBasicSinkPin*> FList; // not owned; guarded by the owner's lock
    TPNSourcePin* FOwner;
};

class TPNFunctionSinkPinList : public TPNSinkPinList {
    PN_CLASS(TPNFunctionSinkPinList, TPNSinkPinList)
    using TPNSinkPinList::TPNSinkPinList;

protected:
    void Registered(TPNBasicSinkPin* APin) override;
    void Unregistered(TPNBasicSinkPin* APin) override;
};

class TPNDataTypeSinkPinList : public TPNSinkPinList {
    PN_CLASS(TPNDataTypeSinkPinList, TPNSinkPinList)
    using TPNSinkPinList::TPNSinkPinList;

protected:
    void Registered(TPNBasicSinkPin* APin) override;
    void Unregistered(TPNBasicSinkPin* APin) override;
};

// Source steps of the restriction walks.
void RestrictDownstreamTypesUp(TPNSourcePin* S, TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin);
void RestrictDownstreamTypesDown(TPNSourcePin* S, TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin);
void RestrictUpstreamTypesUp(TPNSourcePin* S, TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin);
void RestrictUpstreamTypesDown(TPNSourcePin* S, TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin);
HRESULT CheckDownstreamTypeUp(TPNSourcePin* S, const TGUID& ID, TPNBasicPin* AOrigin);
HRESULT CheckDownstreamTypeDown(TPNSourcePin* S, const TGUID& ID, TPNBasicPin* AOrigin);
HRESULT CheckUpstreamTypeUp(TPNSourcePin* S, const TGUID& ID, TPNBasicPin* AOrigin);
HRESULT CheckUpstreamTypeDown(TPNSourcePin* S, const TGUID& ID, TPNBasicPin* AOrigin);
// Puts APin's own types first, in APin's order, once per list.
void SortTypesByPin(TPNPin* APin, TPNPinTypeRestricted* AList);
void RenegotiateFromRoot(TPNSourcePin* S, const TGUID& ID, const TGUID* AOld);
void RenegotiateDown(TPNSourcePin* S, const TGUID& ID, const TGUID* AOld);
void RenegotiateEntry(TPNSourcePin* S, Integer Index, const TGUID& ID);
