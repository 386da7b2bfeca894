// Unit CBComponent, streaming half: Assign through the published properties
// and the "_Floats" defined property.
#include <algorithm>
#include <cmath>

#include "framework/CBComponent.h"
#include "platform/streaming/PlatformFiler.h"

namespace {

// Sub-objects nested deeper than this are not checked ahead (no settings
// object of this system comes close).
constexpr int MaxCheckDepth = 16;

bool IsCopied(const TPropInfo& P, bool SkipName) {
    return P.StoredAlways && !(SkipName && P.Name == "Name");
}

std::vector<const TPropInfo*> SortedProperties(const TClassInfo& AClass) {
    std::vector<const TPropInfo*> List = AClass.Properties();
    std::stable_sort(List.begin(), List.end(),
                     [](const TPropInfo* A, const TPropInfo* B) { return A->Name < B->Name; });
    return List;
}

// The destination sub-object to Assign from S, or null when the property is
// left alone: components, non-persistent and framework objects (pins, pin
// lists) are never copied, nor is anything from a missing source object.
TPersistent* SubObjectToAssign(TObject* D, TObject* S) {
    auto* DP = dynamic_cast<TPersistent*>(D);
    if (!DP || dynamic_cast<TComponent*>(D) || dynamic_cast<TPNObject*>(D))
        return nullptr;
    return dynamic_cast<TPersistent*>(S) ? DP : nullptr;
}

void CheckCopy(const TClassInfo& DestClass, TPersistent* Dest, TPersistent* Source, bool SkipName,
               int Depth);

// The items a collection Assign will make: each a new item of Dest's item
// class assigned from the corresponding source item.
void CheckCollectionCopy(TCollection* Dest, TCollection* Source, int Depth) {
    if (!Dest->ItemClass().InheritsFrom(TCBCollectionItem::StaticClass()))
        return;
    for (int I = 0; I < Source->Count(); ++I)
        if (Is<TCBCollectionItem>(Source->Items(I))) // others go through their AssignTo
            CheckCopy(Dest->ItemClass(), nullptr, Source->Items(I), true, Depth + 1);
}

// Raises, before anything is written, what the copy would raise on the way:
// a property Source lacks or holds with another kind. Dest may be null when
// only its class is known (items about to be made).
void CheckCopy(const TClassInfo& DestClass, TPersistent* Dest, TPersistent* Source, bool SkipName,
               int Depth) {
    for (const TPropInfo* P : SortedProperties(DestClass)) {
        if (!IsCopied(*P, SkipName))
            continue;
        const TPropInfo* SP = FindPropInfo(Source, P->Name);
        if (!SP)
            throw EPropertyError("Property " + P->Name + " does not exist");
        if (SP->Kind != P->Kind)
            throw EPropertyError("Property " + P->Name + " differs in type");
        if (P->Kind != TTypeKind::tkClass || !Dest || Depth >= MaxCheckDepth)
            continue;
        TObject* D = std::get<TObject*>(P->Get(Dest));
        TObject* S = std::get<TObject*>(SP->Get(Source));
        TPersistent* Sub = SubObjectToAssign(D, S);
        auto* From = dynamic_cast<TPersistent*>(S);
        if (!Sub)
            continue;
        if (Is<TCBPersistent>(Sub) && Is<TCBPersistent>(From))
            CheckCopy(Sub->ClassType(), Sub, From, false, Depth + 1);
        else if (Is<TCBCollectionItem>(Sub) && Is<TCBCollectionItem>(From))
            CheckCopy(Sub->ClassType(), Sub, From, true, Depth + 1);
        if (Is<TCBCollection>(Sub) && Is<TCBCollection>(From))
            CheckCopy(Sub->ClassType(), Sub, From, true, Depth + 1);
        if (Is<TCollection>(Sub) && Is<TCollection>(From))
            CheckCollectionCopy(static_cast<TCollection*>(Sub), static_cast<TCollection*>(From), Depth);
    }
}

void CopyChecked(TPersistent* Dest, TPersistent* Source, bool SkipName) {
    for (const TPropInfo* P : GetPropListSorted(Dest)) {
        if (!IsCopied(*P, SkipName))
            continue;
        if (P->Kind == TTypeKind::tkClass) {
            TObject* S = std::get<TObject*>(GetPropValue(Source, P->Name));
            if (TPersistent* Sub = SubObjectToAssign(std::get<TObject*>(P->Get(Dest)), S))
                Sub->Assign(dynamic_cast<TPersistent*>(S));
        } else if (P->IsWritable()) {
            P->Set(Dest, GetPropValue(Source, P->Name));
        }
    }
}

// Float properties that "_Floats" carries.
bool IsFloatQualified(const TPropInfo& P) {
    return P.Kind == TTypeKind::tkFloat && P.TypeName != "TDateTime" && P.TypeName != "TDate" &&
           P.TypeName != "TTime";
}

// The one test of both the stored check and the writer.
bool IsZeroFloat(TPersistent* AObject, const TPropInfo& P) {
    double D = static_cast<double>(std::get<Extended>(P.Get(AObject)));
    return D == 0 || std::isnan(D);
}

std::vector<const TPropInfo*> ZeroFloats(TPersistent* AObject) {
    std::vector<const TPropInfo*> Result;
    for (const TPropInfo* P : GetPropListSorted(AObject))
        if (IsFloatQualified(*P) && IsZeroFloat(AObject, *P))
            Result.push_back(P);
    return Result;
}

// Copies from Source when it is of Dest's family; false when it is not.
template <class TFamily> bool CopyFromFamily(TPersistent* Dest, TPersistent* Source, bool SkipName) {
    auto* From = dynamic_cast<TFamily*>(Source);
    if (From)
        CopyPublishedProperties(Dest, From, SkipName);
    return From != nullptr;
}

} // namespace

void CopyPublishedProperties(TPersistent* Dest, TPersistent* Source, bool SkipName) {
    CheckCopy(Dest->ClassType(), Dest, Source, SkipName, 0);
    CopyChecked(Dest, Source, SkipName);
}

bool IsFloatsStored(TPersistent* AObject) { return !ZeroFloats(AObject).empty(); }

void WriteFloats(TWriter& Writer, TPersistent* AObject) {
    std::vector<const TPropInfo*> Zeros = ZeroFloats(AObject);
    if (Zeros.empty())
        return;
    Writer.WriteListBegin();
    for (const TPropInfo* P : Zeros) {
        Writer.WriteListBegin();
        Writer.WriteIdent(P->Name);
        Writer.WriteFloat(std::get<Extended>(P->Get(AObject)));
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void ReadFloats(TReader& Reader, TPersistent* AObject) {
    Reader.ReadListBegin();
    while (Reader.NextValue() == TValueType::vaList) {
        Reader.ReadListBegin();
        std::string Name = Reader.ReadIdent();
        Extended Value = Reader.ReadFloat();
        if (FindPropInfo(AObject, Name)) {
            try {
                SetPropValue(AObject, Name, Value);
            } catch (const std::exception&) {
                // a value the property refuses is dropped, as is a renamed property
            }
        }
        Reader.ReadListEnd();
    }
    Reader.ReadListEnd();
}

void DefineFloatsProperty(TFiler& Filer, TPersistent* AObject) {
    Filer.DefineProperty(
        "_Floats", [AObject](TReader& R) { ReadFloats(R, AObject); },
        [AObject](TWriter& W) { WriteFloats(W, AObject); }, IsFloatsStored(AObject));
}

// TCBComponent

void TCBComponent::Assign(TPersistent* Source) {
    IPtr<IPNLockSection> Section = FLock->WriteLock();
    if (!CopyFromFamily<TCBComponent>(this, Source, true))
        TComponent::Assign(Source);
}

void TCBComponent::DefineProperties(TFiler& Filer) {
    TComponent::DefineProperties(Filer);
    DefineFloatsProperty(Filer, this);
}

// TCBPersistent

void TCBPersistent::Assign(TPersistent* Source) {
    IPtr<IPNLockSection> Section = FLock->WriteLock();
    if (!CopyFromFamily<TCBPersistent>(this, Source, false))
        TPersistent::Assign(Source);
}

void TCBPersistent::DefineProperties(TFiler& Filer) {
    TPersistent::DefineProperties(Filer);
    DefineFloatsProperty(Filer, this);
}

// TCBCollectionItem

void TCBCollectionItem::Assign(TPersistent* Source) {
    IPtr<IPNLockSection> Section = FLock->WriteLock();
    if (!CopyFromFamily<TCBCollectionItem>(this, Source, true))
        TPNExtCollectionItem::Assign(Source);
}

// TCBCollection

void TCBCollection::Assign(TPersistent* Source) {
    IPtr<IPNLockSection> Section;
    if (FLock)
        Section = FLock->WriteLock();
    if (auto* From = dynamic_cast<TCollection*>(Source))
        CheckCollectionCopy(this, From, 0); // before the items are cleared
    CopyFromFamily<TCBCollection>(this, Source, true);
    TPNExtCollection::Assign(Source);
}
