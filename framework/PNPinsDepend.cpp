/*
 * Keeps the sink lists of a source pin and runs the source-pin steps of the recursive walks over
 * the pin graph. A list change happens under the owning source's write lock, and the
 * Registered/Unregistered hook runs after that lock is released. Each Up walk climbs through
 * DataTypeSources until it reaches a root, a source with none, and then turns Down. A Down step
 * filters or checks against the source's types and recurses into the sinks of its entries.
 * Renegotiation also climbs to the roots, then recomputes each entry's connected type and recurses
 * into its sink.
 */
#include "framework/PNPinsDepend.h"

#include "framework/PNPinsSink.h"

// Sink-pin lists

void TPNSinkPinList::Add(TPNBasicSinkPin* APin) {
    // Null pins are ignored, so Registered never receives null.
    if (!APin)
        return;
    {
        IPtr<IPNLockSection> W = FOwner->WriteLock();
        FList.push_back(APin);
    }
    // Add does not look for duplicates: a pin added twice is stored twice and registered twice,
    // and each Remove erases and unregisters one occurrence.
    Registered(APin);
}

void TPNSinkPinList::Remove(TPNBasicSinkPin* APin) {
    {
        IPtr<IPNLockSection> W = FOwner->WriteLock();
        auto It = std::find(FList.begin(), FList.end(), APin);
        if (It == FList.end())
            return;
        FList.erase(It);
    }
    Unregistered(APin);
}

// Index is not range-checked, so the caller must keep 0 <= Index < GetCount().
TPNBasicSinkPin* TPNSinkPinList::GetPin(Integer Index) {
    IPtr<IPNLockSection> R = FOwner->ReadLock();
    return FList[Index];
}

Integer TPNSinkPinList::GetCount() {
    IPtr<IPNLockSection> R = FOwner->ReadLock();
    return static_cast<Integer>(FList.size());
}

Boolean TPNSinkPinList::Contains(TPNBasicSinkPin* APin) {
    IPtr<IPNLockSection> R = FOwner->ReadLock();
    return std::find(FList.begin(), FList.end(), APin) != FList.end();
}

// The walks iterate this copy, so a nested call that changes the list cannot invalidate their
// loop.
std::vector<TPNBasicSinkPin*> TPNSinkPinList::Snapshot() {
    IPtr<IPNLockSection> R = FOwner->ReadLock();
    return FList;
}

void TPNFunctionSinkPinList::Registered(TPNBasicSinkPin* APin) { APin->AddFunctionDependant(FOwner); }
void TPNFunctionSinkPinList::Unregistered(TPNBasicSinkPin* APin) { APin->RemoveFunctionDependant(FOwner); }
void TPNDataTypeSinkPinList::Registered(TPNBasicSinkPin* APin) { APin->AddDataTypeDependant(FOwner); }
void TPNDataTypeSinkPinList::Unregistered(TPNBasicSinkPin* APin) { APin->RemoveDataTypeDependant(FOwner); }

// Source steps of the walks

namespace {
// The sinks of S's entries that are sink pins (the entries' connection pins).
std::vector<TPNBasicSinkPin*> EntrySinks(TPNSourcePin* S) {
    std::vector<TPNBasicSinkPin*> Result;
    // Entries whose connection pin is not a sink fail the dynamic_cast and are skipped.
    for (const TPNPinEntry& E : S->EntriesSnapshot())
        if (auto* K = dynamic_cast<TPNBasicSinkPin*>(E.ConnectionPin))
            Result.push_back(K);
    return Result;
}

// The declared (own) stream types of a pin contain ID.
bool Declares(TPNPin* APin, const TGUID& ID) {
    IPtr<IPNLockSection> R = APin->ReadLock();
    return APin->GetStreamType()->Contains(ID);
}
} // namespace

// Moves matching IDs to the front in APin's order by swapping. Example: Own = [B, A] and list [A,
// C, B]; B swaps into slot 0, giving [B, C, A], then A into slot 1, giving [B, A, C]. Ordered
// makes every later call return at once, so the first pin that sorts decides the order.
void SortTypesByPin(TPNPin* APin, TPNPinTypeRestricted* AList) {
    if (AList->Ordered)
        return;
    std::vector<TPNPinTypeEntry> Own;
    {
        IPtr<IPNLockSection> R = APin->ReadLock();
        Own = APin->GetStreamType()->Types;
    }
    size_t P = 0;
    for (const TPNPinTypeEntry& T : Own)
        for (size_t I = 0; I < AList->Types.size(); ++I)
            if (AList->Types[I].ID == T.ID) {
                if (I != P)
                    std::swap(AList->Types[I], AList->Types[P]);
                ++P;
            }
    AList->Ordered = true;
}

void RestrictDownstreamTypesUp(TPNSourcePin* S, TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) {
    // The read lock stays held across the whole recursive walk beneath this source.
    IPtr<IPNLockSection> R = S->ReadLock();
    // From the origin itself the walk goes straight down into its entries' sinks. Reaching the
    // origin anywhere else ends that branch in the Down step.
    if (S == AOrigin) {
        for (TPNBasicSinkPin* K : EntrySinks(S))
            K->RestrictDownstreamTypesDown(AList, AOrigin);
        return;
    }
    std::vector<TPNBasicSinkPin*> Sources = S->DataTypeSources()->Snapshot();
    if (!Sources.empty()) {
        for (TPNBasicSinkPin* K : Sources)
            K->RestrictDownstreamTypesUp(AList, AOrigin);
        return;
    }
    // Only a root sorts, by its own declared types, before narrowing downward from there.
    SortTypesByPin(S, AList);
    RestrictDownstreamTypesDown(S, AList, AOrigin);
}

void RestrictDownstreamTypesDown(TPNSourcePin* S, TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) {
    if (S == AOrigin)
        return;
    IPtr<IPNLockSection> R = S->ReadLock();
    // The list is narrowed with a test against the types this source declares itself, not against
    // what it might accept.
    AList->Filter([&](const TGUID& ID) { return Declares(S, ID); });
    for (TPNBasicSinkPin* K : EntrySinks(S))
        K->RestrictDownstreamTypesDown(AList, AOrigin);
}

void RestrictUpstreamTypesUp(TPNSourcePin* S, TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) {
    IPtr<IPNLockSection> R = S->ReadLock();
    if (S == AOrigin) {
        for (TPNBasicSinkPin* K : EntrySinks(S))
            K->RestrictUpstreamTypesDown(AList, AOrigin);
        return;
    }
    std::vector<TPNBasicSinkPin*> Sources = S->DataTypeSources()->Snapshot();
    if (!Sources.empty()) {
        for (TPNBasicSinkPin* K : Sources)
            K->RestrictUpstreamTypesUp(AList, AOrigin);
        return;
    }
    RestrictUpstreamTypesDown(S, AList, AOrigin);
}

void RestrictUpstreamTypesDown(TPNSourcePin* S, TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) {
    if (S == AOrigin)
        return;
    IPtr<IPNLockSection> R = S->ReadLock();
    // The upstream walk narrows with the virtual SupportsStreamType result (S_OK counts as
    // supported) rather than with the declared list.
    AList->Filter([&](const TGUID& ID) { return S->SupportsStreamType(ID) == S_OK; });
    for (TPNBasicSinkPin* K : EntrySinks(S))
        K->RestrictUpstreamTypesDown(AList, AOrigin);
}

namespace {
// Runs AStep on each pin in order and returns the first non-zero HRESULT, so no later pin is
// visited after a failure. An empty list gives S_OK.
template <class Step> HRESULT FirstFailure(const std::vector<TPNBasicSinkPin*>& AList, Step AStep) {
    for (TPNBasicSinkPin* K : AList)
        if (HRESULT H = AStep(K))
            return H;
    return S_OK;
}
} // namespace

// Same route as RestrictDownstreamTypesUp, but it stops at the first failing branch and does no
// sorting at the root.
HRESULT CheckDownstreamTypeUp(TPNSourcePin* S, const TGUID& ID, TPNBasicPin* AOrigin) {
    IPtr<IPNLockSection> R = S->ReadLock();
    if (S == AOrigin)
        return FirstFailure(EntrySinks(S), [&](TPNBasicSinkPin* K) { return K->CheckDownstreamTypeDown(ID, AOrigin); });
    std::vector<TPNBasicSinkPin*> Sources = S->DataTypeSources()->Snapshot();
    if (!Sources.empty())
        return FirstFailure(Sources, [&](TPNBasicSinkPin* K) { return K->CheckDownstreamTypeUp(ID, AOrigin); });
    return CheckDownstreamTypeDown(S, ID, AOrigin);
}

HRESULT CheckDownstreamTypeDown(TPNSourcePin* S, const TGUID& ID, TPNBasicPin* AOrigin) {
    // Reaching the origin counts as success for that branch, so a loop back to the start does not
    // fail the check.
    if (S == AOrigin)
        return S_OK;
    IPtr<IPNLockSection> R = S->ReadLock();
    if (!Declares(S, ID))
        return E_NOINTERFACE;
    return FirstFailure(EntrySinks(S), [&](TPNBasicSinkPin* K) { return K->CheckDownstreamTypeDown(ID, AOrigin); });
}

HRESULT CheckUpstreamTypeUp(TPNSourcePin* S, const TGUID& ID, TPNBasicPin* AOrigin) {
    IPtr<IPNLockSection> R = S->ReadLock();
    if (S == AOrigin)
        return FirstFailure(EntrySinks(S), [&](TPNBasicSinkPin* K) { return K->CheckUpstreamTypeDown(ID, AOrigin); });
    std::vector<TPNBasicSinkPin*> Sources = S->DataTypeSources()->Snapshot();
    if (!Sources.empty())
        return FirstFailure(Sources, [&](TPNBasicSinkPin* K) { return K->CheckUpstreamTypeUp(ID, AOrigin); });
    return CheckUpstreamTypeDown(S, ID, AOrigin);
}

HRESULT CheckUpstreamTypeDown(TPNSourcePin* S, const TGUID& ID, TPNBasicPin* AOrigin) {
    if (S == AOrigin)
        return S_OK;
    IPtr<IPNLockSection> R = S->ReadLock();
    // Calls the TPNBasicPin version directly rather than any override; a non-zero HRESULT ends the
    // walk with that code.
    if (HRESULT H = S->TPNBasicPin::SupportsStreamType(ID))
        return H;
    return FirstFailure(EntrySinks(S), [&](TPNBasicSinkPin* K) { return K->CheckUpstreamTypeDown(ID, AOrigin); });
}

// Renegotiation

void RenegotiateFromRoot(TPNSourcePin* S, const TGUID& ID, const TGUID* AOld) {
    // The climb carries no origin pin. A source with no data-type sources is a root and starts the
    // downward renegotiation.
    std::vector<TPNBasicSinkPin*> Sources = S->DataTypeSources()->Snapshot();
    if (Sources.empty()) {
        RenegotiateDown(S, ID, AOld);
        return;
    }
    for (TPNBasicSinkPin* K : Sources)
        K->RenegotiateFromRoot(ID, AOld);
}

void RenegotiateDown(TPNSourcePin* S, const TGUID& ID, const TGUID* AOld) {
    // Holds the source's destroy lock for the whole loop. A null section makes the call return
    // without renegotiating.
    IPtr<IPNDestroyLockSection> Usage = S->DestroyLockIntf()->Lock();
    if (!Usage)
        return;
    // GetSinkCount is re-read on each pass, and both RenegotiateEntry and the lookup below
    // re-check the index under lock, because entries can go between steps.
    for (Integer I = 0; I < S->GetSinkCount(); ++I) {
        RenegotiateEntry(S, I, ID);
        // The entry's receiver is called like a delivery: counted before the
        // source's lock goes, so it is not destroyed during the call (and a
        // receiver being destroyed is skipped).
        TPNBasicSinkPin* K = nullptr;
        IPtr<IPNDestroyLock> Receiver;
        {
            IPtr<IPNLockSection> R = S->ReadLock();
            if (I < S->FSinkPins->Count()) {
                TPNBasicPin* Conn = S->FSinkPins->GetItem(I)->ConnectionPin;
                K = dynamic_cast<TPNBasicSinkPin*>(Conn);
                if (K) {
                    Receiver = Conn->DestroyLockIntf();
                    // BeginDelivery returning false means the receiver is being destroyed;
                    // clearing K makes the loop skip it.
                    if (!Receiver->Instance()->BeginDelivery())
                        K = nullptr;
                }
            }
        }
        if (!K)
            continue;
        // TEnd calls EndDelivery only after a successful BeginDelivery, even if K->RenegotiateDown
        // throws.
        struct TEnd {
            TPNDestroyLock* L;
            ~TEnd() { L->EndDelivery(); }
        } End{Receiver->Instance()};
        K->RenegotiateDown(ID, AOld);
    }
}

// Only the early return compares against ID; the stored type is whatever FindSinkConnectionID
// computes, which need not be ID. The method returns without change when the entry is gone,
// already carries ID, or recomputes to its old type.
void RenegotiateEntry(TPNSourcePin* S, Integer Index, const TGUID& ID) {
    TPNBasicPin* Real;
    TPNSubmit Submit;
    {
        IPtr<IPNLockSection> W = S->WriteLock();
        if (Index >= S->FSinkPins->Count())
            return;
        PPNPinEntry E = S->FSinkPins->GetItem(Index);
        if (E->ConnectedID == ID)
            return;
        Real = E->RealPin;
        TGUID Old = E->ConnectedID;
        TGUID New = FindSinkConnectionID(S, Real, true, false);
        // Recomputing may give the type the entry already has; then the sink
        // is not told again (it would hear a stale value after a newer one).
        if (New == Old)
            return;
        E->ConnectedID = New;
        E->SubmitFunction = S->GetSubmitFunction(New);
        S->EntriesChanged();
        Submit = E->SubmitFunction;
    }
    // Sent after the write lock is released, using the copied Real and Submit, so the call does
    // not run under the source's lock.
    S->SendNewLink(Real, Submit);
}
