// Component level of the form description: writing a root with its owned
// components and reading one back into an existing root.
#include <algorithm>
#include <cmath>

#include "platform/streaming/PlatformFiler.h"

namespace {
// Picks vaDate over vaDouble for an ftDouble property, by the exact type name as it is given in
// the property info.
bool IsDateType(const std::string& ATypeName) {
    return ATypeName == "TDateTime" || ATypeName == "TDate" || ATypeName == "TTime";
}

// Restores a string member when a scope ends, also by exception.
class TRestore {
public:
    // Copies the current value when constructed and moves that copy back when destroyed. FPropPath
    // therefore gets its outer prefix back even when a nested WriteProperties throws part way.
    explicit TRestore(std::string& AValue) : FRef(AValue), FSaved(AValue) {}
    ~TRestore() { FRef = std::move(FSaved); }

private:
    std::string& FRef;
    std::string FSaved;
};
} // namespace

// TWriter

void TWriter::WritePropName(const std::string& AName) { WriteStr(FPropPath + AName); }

// FRoot is set before anything is written, so MethodName and the component references in
// WriteProperty resolve against this root. csWriting is cleared on both paths, and the exception
// is rethrown unchanged.
void TWriter::WriteRootComponent(TComponent* ARoot) {
    FRoot = ARoot;
    WriteSignature();
    ARoot->SetState(TComponentStateFlag::csWriting, true);
    try {
        WriteComponent(ARoot);
    } catch (...) {
        ARoot->SetState(TComponentStateFlag::csWriting, false);
        throw;
    }
    ARoot->SetState(TComponentStateFlag::csWriting, false);
}

// Writes class name, object name, the property list and its vaNull, then the object list and its
// vaNull. FRoot falls back to the first component written, for callers that skip
// WriteRootComponent.
void TWriter::WriteComponent(TComponent* AComponent) {
    if (!FRoot)
        FRoot = AComponent;
    WriteStr(AComponent->ClassName());
    WriteStr(AComponent->Name());
    WriteProperties(AComponent);
    WriteListEnd();
    // Only the root writes its owned components, so each child's object list is just the closing
    // vaNull. Components owned by a child are not written at all.
    if (AComponent == FRoot)
        for (int I = 0; I < AComponent->ComponentCount(); ++I)
            WriteComponent(AComponent->Components(I));
    WriteListEnd();
}

// Published properties go out in the order the class lists them and only when IsStored agrees.
// CallDefineProperties then calls back into this writer's DefineProperty and DefineBinaryProperty.
// No end marker is written here: a nested settings object shares its parent's list, and the caller
// closes it.
void TWriter::WriteProperties(TPersistent* AInstance) {
    for (const TPropInfo* P : AInstance->ClassType().Properties())
        if (P->IsStored(AInstance))
            WriteProperty(AInstance, *P);
    CallDefineProperties(AInstance, *this);
}

// A value equal to its default, or empty, is left out entirely, name included. On reading, that
// property keeps whatever value the instance already has.
void TWriter::WriteProperty(TPersistent* AInstance, const TPropInfo& AProp) {
    TValue V = AProp.Get(AInstance);
    switch (AProp.Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkInt64:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet: {
        Int64 X = std::get<Int64>(V);
        if (AProp.HasDefault && X == AProp.Default)
            return;
        if (AProp.Kind == TTypeKind::tkEnumeration) {
            // An enumeration value with no entry in EnumNames raises EWriteError before its name
            // is written.
            if (X < 0 || X >= static_cast<Int64>(AProp.EnumNames.size()))
                throw EWriteError(Format("Value %lld of %s has no name", static_cast<long long>(X),
                                         AProp.Name.c_str()));
            WritePropName(AProp.Name);
            WriteIdent(AProp.EnumNames[X]);
        } else if (AProp.Kind == TTypeKind::tkSet) {
            std::vector<std::string> Names;
            for (std::size_t I = 0; I < AProp.EnumNames.size() && I < 32; ++I)
                if (X & (Int64(1) << I))
                    Names.push_back(AProp.EnumNames[I]);
            WritePropName(AProp.Name);
            WriteSet(Names);
        } else {
            WritePropName(AProp.Name);
            WriteInteger(X);
        }
        return;
    }
    case TTypeKind::tkFloat: {
        Extended X = std::get<Extended>(V);
        if (X == 0) // zero is every float's default
            return;
        WritePropName(AProp.Name);
        switch (AProp.FloatType) {
        case TFloatType::ftSingle:
            WriteSingle(static_cast<Single>(X));
            break;
        case TFloatType::ftDouble:
            if (IsDateType(AProp.TypeName))
                WriteDate(static_cast<double>(X));
            else
                WriteDouble(static_cast<double>(X));
            break;
        case TFloatType::ftCurr:
            // The value is scaled by 10000 and rounded to the nearest integer: 1.23456 becomes
            // 12345.6, which is stored as 12346.
            WriteCurrency(std::llround(X * 10000));
            break;
        default:
            WriteFloat(X);
        }
        return;
    }
    case TTypeKind::tkUString:
    case TTypeKind::tkLString: {
        const std::string& S = std::get<std::string>(V);
        if (S.empty())
            return;
        WritePropName(AProp.Name);
        WriteString(S);
        return;
    }
    case TTypeKind::tkMethod: {
        const TMethodValue& M = std::get<TMethodValue>(V);
        // A handler with no code counts as unassigned and is not written.
        if (!M.Code)
            return;
        std::string Name = MethodName(FRoot, M);
        // An empty name means the handler is not registered on the root's class. A handler bound
        // to the root itself then raises EWriteError.
        if (Name.empty()) {
            if (M.Data == static_cast<void*>(FRoot))
                throw EWriteError(Format("The handler of %s is not a registered method of %s",
                                         AProp.Name.c_str(), FRoot->ClassName()));
            return; // a handler of another object is not part of this form
        }
        WritePropName(AProp.Name);
        WriteIdent(Name);
        return;
    }
    case TTypeKind::tkClass: {
        TObject* O = std::get<TObject*>(V);
        if (!O)
            return;
        // An unnamed component cannot be referred to, so the property is left out. The reference
        // is qualified by its owner when that owner is a named component other than the root:
        // Button1 owned by Form2 is written as "Form2.Button1". ResolveFixups accepts a qualifier
        // only when it matches the root's name.
        if (auto* C = dynamic_cast<TComponent*>(O)) {
            if (C->Name().empty())
                return;
            std::string Ref = C->Name();
            if (C != FRoot && C->Owner() && C->Owner() != FRoot && !C->Owner()->Name().empty())
                Ref = C->Owner()->Name() + "." + Ref;
            WritePropName(AProp.Name);
            WriteIdent(Ref);
        } else if (auto* Coll = dynamic_cast<TCollection*>(O)) {
            WritePropName(AProp.Name);
            WriteCollection(Coll);
        } else if (auto* Sub = dynamic_cast<TPersistent*>(O)) {
            // Each level appends "Name." to FPropPath, so the dot count equals the nesting depth:
            // "A.B." is depth 2.
            if (std::count(FPropPath.begin(), FPropPath.end(), '.') >= FilerMaxNesting)
                throw EWriteError("Settings objects nested too deeply at " + FPropPath + AProp.Name);
            TRestore Keep(FPropPath);
            FPropPath += AProp.Name + ".";
            WriteProperties(Sub);
        }
        return;
    }
    default:
        return; // kinds without a stored form
    }
}

// Each item is framed as vaList, its properties, then vaNull, and a final vaNull ends the
// collection. FPropPath is cleared because the reader resolves item property names relative to the
// item. TRestore puts the outer prefix back afterwards.
void TWriter::WriteCollection(TCollection* ACollection) {
    WriteValue(TValueType::vaCollection);
    TRestore Keep(FPropPath);
    FPropPath.clear();
    for (int I = 0; I < ACollection->Count(); ++I) {
        WriteListBegin();
        WriteProperties(ACollection->Items(I));
        WriteListEnd();
    }
    WriteListEnd();
}

void TWriter::DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData,
                             bool HasData) {
    // The callback must write exactly one tagged value after the name. Otherwise the next property
    // name would be read from the wrong byte.
    if (!HasData || !WriteData)
        return;
    WritePropName(Name);
    WriteData(*this);
}

void TWriter::DefineBinaryProperty(const std::string& Name, TBinaryReadProc ReadData,
                                   TBinaryWriteProc WriteData, bool HasData) {
    if (!HasData || !WriteData)
        return;
    // The bytes are collected before the name is written. If WriteData throws, nothing of this
    // property is in the stream.
    std::vector<std::uint8_t> Bytes;
    WriteData(Bytes);
    WritePropName(Name);
    WriteBinary(Bytes);
}

// TakeData moves the bytes out before the writer is freed. The writer is freed on the error path
// as well.
std::vector<std::uint8_t> WriteComponentToBytes(TComponent* ARoot) {
    TWriter* W = Create<TWriter>();
    try {
        W->WriteRootComponent(ARoot);
    } catch (...) {
        W->Free();
        throw;
    }
    std::vector<std::uint8_t> Bytes = W->TakeData();
    W->Free();
    return Bytes;
}

// TReader

void TReader::ReadRootComponent(TComponent* ARoot) {
    // The root's class must be, or derive from, the stored class name. ResolveFixups runs only
    // after every component is created, so references may point forward in the stream.
    FRoot = ARoot;
    ReadSignature();
    RefuseObjectFlags();
    std::string ClassName = ReadStr();
    FStoredRootName = ReadStr();
    if (!ARoot->InheritsFrom(ClassName))
        Error(Format("The form description holds a %s, not a %s", ClassName.c_str(),
                     ARoot->ClassName()));
    std::vector<TComponent*> Loaded{ARoot};
    ARoot->SetState(TComponentStateFlag::csLoading, true);
    ARoot->SetState(TComponentStateFlag::csReading, true);
    try {
        // A root that already has a name keeps it. The stored name stays in FStoredRootName so
        // that references using it still resolve.
        if (ARoot->Name().empty())
            ARoot->SetName(FStoredRootName);
        ReadProperties(ARoot);
        while (!EndOfList())
            ReadComponent(Loaded, 1);
        ReadListEnd();
        ResolveFixups();
    } catch (const EReadError&) {
        for (TComponent* C : Loaded) {
            C->SetState(TComponentStateFlag::csReading, false);
            C->SetState(TComponentStateFlag::csLoading, false);
        }
        FFixups.clear();
        throw;
    } catch (const std::exception& E) {
        for (TComponent* C : Loaded) {
            C->SetState(TComponentStateFlag::csReading, false);
            C->SetState(TComponentStateFlag::csLoading, false);
        }
        FFixups.clear();
        Error(std::string("Error reading ") + ARoot->Name() + ": " + E.what());
    }
    // Only csReading is cleared here. Loaded() then runs on the root first, followed by the
    // components in stored order.
    for (TComponent* C : Loaded)
        C->SetState(TComponentStateFlag::csReading, false);
    for (TComponent* C : Loaded)
        C->Loaded();
}

void TReader::ReadComponent(std::vector<TComponent*>& ALoaded, int ADepth) {
    // ADepth counts object nesting from 1 for the root's direct children.
    if (ADepth > FilerMaxNesting)
        Error("Invalid stream format: objects nested too deeply");
    RefuseObjectFlags();
    std::string ClassName = ReadStr();
    std::string Name = ReadStr();
    const TClassInfo* Class = GetClass(ClassName);
    if (!Class)
        Error(Format("Class %s not found", ClassName.c_str()));
    // The class must be a component class with a NewOwned factory. A non-empty name already used
    // under the root is refused before anything is created, while empty names may repeat.
    if (!Class->InheritsFrom(TComponent::StaticClass()) || !Class->NewOwned)
        Error(Format("Class %s is not a component class", ClassName.c_str()));
    if (!Name.empty() && FRoot->FindComponent(Name))
        Error(Format("A component named %s already exists", Name.c_str()));
    // Every component is owned by the root, however deeply it is nested in the stream.
    auto* C = static_cast<TComponent*>(Class->NewOwned(FRoot));
    // The slot is reserved before nested objects are read, and C is inserted into it afterwards,
    // so parents come before their children. For example, root > A > B: B is appended first giving
    // {root, B}, then A goes in at index 1, giving {root, A, B}.
    std::size_t Index = ALoaded.size();
    try {
        C->SetState(TComponentStateFlag::csLoading, true);
        C->SetState(TComponentStateFlag::csReading, true);
        C->SetName(Name);
        ReadProperties(C);
        while (!EndOfList())
            ReadComponent(ALoaded, ADepth + 1); // nested objects belong to the root too
        ReadListEnd();
    } catch (...) {
        // Pending references recorded against C itself are removed before C is freed.
        std::erase_if(FFixups, [C](const TFixup& F) { return F.Instance == C; });
        C->Free();
        throw;
    }
    ALoaded.insert(ALoaded.begin() + static_cast<std::ptrdiff_t>(Index), C);
}

void TReader::ReadProperties(TPersistent* AInstance) {
    while (!EndOfList())
        ReadProperty(AInstance);
    ReadListEnd();
}

// Each dotted segment before the last must name a class property whose current value is a
// TPersistent. "PlaySegment.StopSample" reads StopSample on the object held by PlaySegment. A
// trailing dot leaves an empty last name and raises an error.
void TReader::ReadProperty(TPersistent* AInstance) {
    std::string FullName = ReadStr();
    try {
        TPersistent* Target = AInstance;
        std::string_view Rest = FullName;
        for (std::size_t Dot; (Dot = Rest.find('.')) != std::string_view::npos;) {
            const TPropInfo* P = FindPropInfo(Target, Rest.substr(0, Dot));
            auto* Sub = P && P->Kind == TTypeKind::tkClass
                            ? dynamic_cast<TPersistent*>(std::get<TObject*>(P->Get(Target)))
                            : nullptr;
            if (!Sub)
                Error(Format("Property %s does not exist", FullName.c_str()));
            Target = Sub;
            Rest.remove_prefix(Dot + 1);
        }
        if (Rest.empty())
            Error(Format("Property %s does not exist", FullName.c_str()));
        if (const TPropInfo* P = FindPropInfo(Target, Rest)) {
            ReadPropValue(Target, *P);
            return;
        }
        // The last name is offered to the target's defined properties. A matching reader clears
        // FPropName, so a name that is still set afterwards means nothing claimed it. It is
        // cleared before the error so that no later read sees a stale name.
        FPropName = Rest;
        CallDefineProperties(Target, *this);
        if (!FPropName.empty()) {
            FPropName.clear();
            Error(Format("Property %s does not exist", FullName.c_str()));
        }
    } catch (const EReadError&) {
        throw;
    } catch (const std::exception& E) {
        Error("Error reading " + FullName + ": " + E.what());
    }
}

void TReader::ReadPropValue(TPersistent* AInstance, const TPropInfo& AProp) {
    // The value is read before this check runs, so a parse error in the stream is reported ahead
    // of a read-only property.
    auto RequireWritable = [&] {
        if (!AProp.IsWritable())
            Error(Format("Property %s is read-only", AProp.Name.c_str()));
    };
    // Names are matched exactly and mapped to their index in EnumNames.
    auto IndexOfName = [&](const std::string& AName) -> Int64 {
        for (std::size_t I = 0; I < AProp.EnumNames.size(); ++I)
            if (AProp.EnumNames[I] == AName)
                return static_cast<Int64>(I);
        Error(Format("Invalid property value %s for %s", AName.c_str(), AProp.Name.c_str()));
    };
    switch (AProp.Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkInt64: {
        Int64 X = ReadInt64();
        RequireWritable();
        AProp.Set(AInstance, X);
        return;
    }
    case TTypeKind::tkEnumeration: {
        Int64 X = IndexOfName(ReadIdent());
        RequireWritable();
        AProp.Set(AInstance, X);
        return;
    }
    // Each name sets the bit at its index: [A, C] with names {A, B, C} gives 1 | 4 = 5. Indexes of
    // 32 and above are refused, as on the writer side.
    case TTypeKind::tkSet: {
        Int64 Bits = 0;
        for (const std::string& N : ReadSet()) {
            Int64 I = IndexOfName(N);
            if (I >= 32)
                Error(Format("Invalid property value %s for %s", N.c_str(), AProp.Name.c_str()));
            Bits |= Int64(1) << I;
        }
        RequireWritable();
        AProp.Set(AInstance, Bits);
        return;
    }
    case TTypeKind::tkFloat: {
        Extended X = ReadFloat();
        RequireWritable();
        AProp.Set(AInstance, X);
        return;
    }
    case TTypeKind::tkUString:
    case TTypeKind::tkLString: {
        std::string S = ReadString();
        RequireWritable();
        AProp.Set(AInstance, std::move(S));
        return;
    }
    case TTypeKind::tkMethod: {
        std::string Name = ReadIdent();
        RequireWritable();
        // "nil" clears the handler. Any other name is looked up among the root's registered
        // handlers, checked against the property's method type.
        if (Name == "nil") {
            AProp.Set(AInstance, TMethodValue{});
            return;
        }
        std::optional<TMethodValue> M = MethodAddress(FRoot, Name, AProp.MethodType);
        if (!M)
            Error(Format("Handler %s of %s not found", Name.c_str(), AProp.Name.c_str()));
        AProp.Set(AInstance, *M);
        return;
    }
    case TTypeKind::tkClass: {
        // A collection is read into the object the property already holds, which is why no
        // writability check is made. That property must not be null.
        if (NextValue() == TValueType::vaCollection) {
            auto* Coll = dynamic_cast<TCollection*>(std::get<TObject*>(AProp.Get(AInstance)));
            if (!Coll)
                Error(Format("Property %s is not a collection", AProp.Name.c_str()));
            ReadCollection(Coll);
            return;
        }
        std::string Name = ReadIdent();
        if (!AProp.PropClass || !AProp.PropClass->InheritsFrom(TComponent::StaticClass()))
            Error(Format("Invalid property value for %s", AProp.Name.c_str()));
        RequireWritable();
        // Names other than "nil" are deferred to ResolveFixups, because the component they name
        // may not have been read yet.
        if (Name == "nil")
            AProp.Set(AInstance, static_cast<TObject*>(nullptr));
        else
            FFixups.push_back({AInstance, &AProp, std::move(Name)});
        return;
    }
    default:
        Error(Format("Property %s cannot be read", AProp.Name.c_str()));
    }
}

void TReader::ReadCollection(TCollection* ACollection) {
    CheckValue(TValueType::vaCollection);
    // FDepth limits collections nested inside collection items.
    if (FDepth >= FilerMaxNesting)
        Error("Invalid stream format: collections nested too deeply");
    ++FDepth;
    ACollection->BeginUpdate();
    try {
        // Existing items are cleared, so the stored items replace them. Each item is created with
        // Add and then filled, and on both paths EndUpdate and FDepth are restored.
        ACollection->Clear();
        while (!EndOfList()) {
            RefuseOrderedItem();
            ReadListBegin();
            ReadProperties(ACollection->Add());
        }
        ReadListEnd();
    } catch (...) {
        ACollection->EndUpdate();
        --FDepth;
        throw;
    }
    ACollection->EndUpdate();
    --FDepth;
}

void TReader::ResolveFixups() {
    // The list is moved out first. If a reference fails, the rest are dropped and none stay
    // pending in FFixups.
    std::vector<TFixup> Fixups = std::move(FFixups);
    FFixups.clear();
    for (const TFixup& F : Fixups) {
        std::string_view Name = F.Name;
        std::size_t Dot = Name.find('.');
        // A qualifier must be the root's current or stored name: with the root named Form1,
        // "Form1.Timer1" looks up Timer1.
        if (Dot != std::string_view::npos) {
            std::string_view Form = Name.substr(0, Dot);
            if (Form != FRoot->Name() && Form != FStoredRootName)
                Error(Format("Unresolved reference to %s", F.Name.c_str()));
            Name.remove_prefix(Dot + 1);
        }
        TComponent* Target = Name == FRoot->Name() || Name == FStoredRootName
                                 ? FRoot
                                 : FRoot->FindComponent(std::string(Name));
        // The target must derive from the property's class. Otherwise the reference is reported as
        // unresolved.
        if (!Target || !Target->InheritsFrom(*F.Prop->PropClass))
            Error(Format("Unresolved reference to %s", F.Name.c_str()));
        F.Prop->Set(F.Instance, static_cast<TObject*>(Target));
    }
}

void TReader::DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData,
                             bool HasData) {
    // Only the declaration matching the pending name and having a reader consumes the value.
    // HasData is ignored, so a name declared with a reader and no writer is read but never
    // written. FPropName is cleared first, so later declarations in the same pass do not read
    // again.
    if (FPropName.empty() || Name != FPropName || !ReadData)
        return;
    FPropName.clear();
    ReadData(*this);
}

void TReader::DefineBinaryProperty(const std::string& Name, TBinaryReadProc ReadData,
                                   TBinaryWriteProc WriteData, bool HasData) {
    if (FPropName.empty() || Name != FPropName || !ReadData)
        return;
    FPropName.clear();
    ReadData(ReadBinary());
}

// The reader points into AData's buffer rather than holding its own. It is freed on both paths
// before AData goes out of scope.
void ReadComponentFromBytes(const std::vector<std::uint8_t>& AData, TComponent* ARoot) {
    TReader* R = Create<TReader>(AData);
    try {
        R->ReadRootComponent(ARoot);
    } catch (...) {
        R->Free();
        throw;
    }
    R->Free();
}
