// The typed buffers: bytes (TDFBlockBuffer), doubles (TDFRealBuffer), signed
// 32-bit integers (TDFIntegerBuffer), complex values (TDFComplexBuffer) and
// the row-major real matrix (TDFRealMatrixBuffer). Each follows the common
// shape of TDFTypedBuffer: Create/CreateSize/CreateData/CreateEx/
// CreateUniversal/CreateCopy factories, Read/Write/Modify accessors under the
// copy-on-write rule, range-checked GetItem/SetItem.
//
// Operations with a second buffer work on the first min(size, other size)
// elements, change only this buffer (through Modify) and read the other
// through its Read. Items are range-checked ("Index out of range = %u"; the
// matrix checks the column first, then the row).
//
// Threads: as every buffer, one object per thread; share through copies.
//
// Each typed buffer's destructor and its TDFTypedBuffer instantiation are
// defined in the class's own unit, beside its virtual tables, so that the
// destructor chain and the factories' constructor chain are compiled where
// the table pointers of the interfaces are known (each written once).
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "streaming/DFSimpleDataBuffer.h"

// ---- Block buffer ----

struct IDFBlockBuffer : virtual IDFLinearDataBuffer {
    // Identifier matched by interface queries such as GetInterface.
    static constexpr TGUID IID = MakeGUID("{1D7F6725-9466-43E9-9B6C-164FAB691FEA}");
    virtual std::uint8_t* Read() = 0;
    virtual std::uint8_t* Write() = 0;
    virtual std::uint8_t* Modify() = 0;
    virtual void Add(const IPtr<IDFBlockBuffer>& Right) = 0;
    virtual void Subtract(const IPtr<IDFBlockBuffer>& Right) = 0;
    virtual void Multiply(const IPtr<IDFBlockBuffer>& Right) = 0;
    virtual void Divide(const IPtr<IDFBlockBuffer>& Right) = 0;
    virtual void SetValue(std::uint8_t AValue) = 0;
    virtual void Zero() = 0;
    virtual std::uint8_t GetItem(Integer Index) = 0;
    virtual void SetItem(Integer Index, std::uint8_t Value) = 0;
};

// The byte buffer; its arithmetic runs over the common length through the 8-bit primitives with
// scale factor 0.
class TDFBlockBuffer final : public TDFTypedBuffer<TDFBlockBuffer, std::uint8_t, IDFBlockBuffer, false> {
    PN_CLASS(TDFBlockBuffer, TDFLinearMemoryBuffer)
public:
    using TDFTypedBuffer::TDFTypedBuffer;
    // Defined in DFSimpleDataBufferTyped.cpp, beside the explicit instantiation.
    ~TDFBlockBuffer() override;
    void Add(const IPtr<IDFBlockBuffer>& Right) override;
    void Subtract(const IPtr<IDFBlockBuffer>& Right) override;
    void Multiply(const IPtr<IDFBlockBuffer>& Right) override;
    // Unsigned truncating division; a zero divisor byte raises EDivByZero at
    // its position with the bytes before it already divided.
    void Divide(const IPtr<IDFBlockBuffer>& Right) override;
    void SetValue(std::uint8_t AValue) override;
    void Zero() override;
};
// Stops other units from instantiating this specialization themselves; the single explicit
// instantiation is in DFSimpleDataBufferTyped.cpp.
extern template class TDFTypedBuffer<TDFBlockBuffer, std::uint8_t, IDFBlockBuffer, false>;

// ---- Constants on doubles (real and matrix buffers) ----

enum class TDFValueOp { Set, Add, Subtract, Multiply, Divide, Zero };

// Set and Zero overwrite through Write; the others change through Modify and
// skip the constants that change nothing (add or subtract 0, multiply by 1,
// divide by 0 or 1) without detaching.
template <class B> void ApplyRealValue(B* Self, TDFValueOp AOp, double AValue) {
    // The count is narrowed to int32 for the primitives; an empty buffer returns before Write or
    // Modify, so this call does not detach it.
    const std::int32_t N = std::int32_t(Self->GetSize());
    if (N == 0)
        return;
    // MultiplyValue(1.0), or AddValue(-0.0) because -0.0 != 0.0 is false, leaves a shared buffer
    // still sharing its block.
    switch (AOp) {
    case TDFValueOp::Set:
        CallPrimitive(Primitives.ippsSet_64f, AValue, Self->Write(), N);
        break;
    case TDFValueOp::Zero:
        CallPrimitive(Primitives.ippsZero_64f, Self->Write(), N);
        break;
    case TDFValueOp::Add:
        if (AValue != 0.0)
            CallPrimitive(Primitives.ippsAddC_64f_I, AValue, Self->Modify(), N);
        break;
    case TDFValueOp::Subtract:
        if (AValue != 0.0)
            CallPrimitive(Primitives.ippsSubC_64f_I, AValue, Self->Modify(), N);
        break;
    case TDFValueOp::Multiply:
        if (AValue != 1.0)
            CallPrimitive(Primitives.ippsMulC_64f_I, AValue, Self->Modify(), N);
        break;
    case TDFValueOp::Divide:
        if (AValue != 0.0 && AValue != 1.0)
            CallPrimitive(Primitives.ippsDivC_64f_I, AValue, Self->Modify(), N);
        break;
    }
}

// ---- Real buffer ----

// After a division by zero: 1e15 for a positive quotient, 0.0 for 0/0 and for
// a divisor that is not a number, -1e14 otherwise.
void RepairRealDivision(const double* ADivisors, double* AData, Cardinal ACount);

// Comparison maps ttGreaterThan to CmpGreater and ttLessThan to CmpLess for the threshold
// primitives.
enum TDFThresholdType { ttGreaterThan, ttLessThan };
// actNormal picks the unnormalized autocorrelation entry, actBiased the NormA entry and
// actUnbiased the NormB entry.
enum TDFAutoCorrType { actNormal, actBiased, actUnbiased };
// ntCNorm selects the infinity norm of the difference.
enum TDFNormType { ntL1Norm, ntL2Norm, ntCNorm };

// Interface of the buffer of doubles; its method list is shared with TDFRealBuffer through the
// macro below.
struct IDFRealBuffer : virtual IDFLinearDataBuffer {
    static constexpr TGUID IID = MakeGUID("{032C61EC-364E-4739-A2FE-E7DA0BA64939}");
    virtual double* Read() = 0;
    virtual double* Write() = 0;
    virtual double* Modify() = 0;
    virtual double GetItem(Integer Index) = 0;
    virtual void SetItem(Integer Index, double Value) = 0;
// Lists the methods once. The interface expands it with = 0 and the class with override, so a
// method added here becomes pure in the interface and must be defined in TDFRealBuffer.
#define PN_REAL_BUFFER_METHODS(Tail)                                                               \
    virtual void VectorJaehne(double AMagnitude) Tail;                                             \
    virtual void Add(const IPtr<IDFRealBuffer>& Right) Tail;                                       \
    virtual void Subtract(const IPtr<IDFRealBuffer>& Right) Tail;                                  \
    virtual void Multiply(const IPtr<IDFRealBuffer>& Right) Tail;                                  \
    virtual void Divide(const IPtr<IDFRealBuffer>& Right) Tail;                                    \
    virtual void SetValue(double AValue) Tail;                                                     \
    virtual void AddValue(double AValue) Tail;                                                     \
    virtual void SubtractValue(double AValue) Tail;                                                \
    virtual void MultiplyValue(double AValue) Tail;                                                \
    virtual void DivideValue(double AValue) Tail;                                                  \
    virtual void Zero() Tail;                                                                      \
    virtual void ToInt(Integer* OutBuffer, bool ARound) Tail;                                      \
    virtual void ToShort(SmallInt* OutBuffer, bool ARound) Tail;                                   \
    virtual void ToSingle(Single* OutBuffer) Tail;                                                 \
    virtual void FromInt(const Integer* InBuffer) Tail;                                            \
    virtual void FromShort(const SmallInt* InBuffer) Tail;                                         \
    virtual void FromSingle(const Single* InBuffer) Tail;                                          \
    virtual void NormalizeFrom(const IPtr<IDFRealBuffer>& Src, double Offset, double Factor) Tail; \
    virtual void Normalize(double Offset, double Factor) Tail;                                     \
    virtual double Dot(const IPtr<IDFRealBuffer>& Right) Tail;                                     \
    virtual void Threshold(double AThreshold, TDFThresholdType AType) Tail;                        \
    virtual void ThresholdFrom(const IPtr<IDFRealBuffer>& Src, double AThreshold, TDFThresholdType AType) Tail; \
    virtual void Sqr() Tail;                                                                       \
    virtual void SqrFrom(const IPtr<IDFRealBuffer>& Src) Tail;                                     \
    virtual void Sqrt() Tail;                                                                      \
    virtual void SqrtFrom(const IPtr<IDFRealBuffer>& Src) Tail;                                    \
    virtual void AutoCorr(const IPtr<IDFRealBuffer>& Src, TDFAutoCorrType AType) Tail;             \
    virtual void CrossCorr(const IPtr<IDFRealBuffer>& Src1, const IPtr<IDFRealBuffer>& Src2, Integer LoLag) Tail; \
    virtual void Abs() Tail;                                                                       \
    virtual void AbsFrom(const IPtr<IDFRealBuffer>& Src) Tail;                                     \
    virtual void Exp() Tail;                                                                       \
    virtual void ExpFrom(const IPtr<IDFRealBuffer>& Src) Tail;                                     \
    virtual void Ln() Tail;                                                                        \
    virtual void LnFrom(const IPtr<IDFRealBuffer>& Src) Tail;                                      \
    virtual double Mean() Tail;                                                                    \
    virtual double StdDev() Tail;                                                                  \
    virtual void Convolve(const IPtr<IDFRealBuffer>& Src, const IPtr<IDFRealBuffer>& H) Tail;      \
    virtual double Norm(const IPtr<IDFRealBuffer>& Src, TDFNormType AType) Tail;                   \
    virtual double GetMinValue() Tail;                                                             \
    virtual double GetMaxValue() Tail;                                                             \
    virtual double GetMinIndex(Integer& AIndex) Tail;                                              \
    virtual double GetMaxIndex(Integer& AIndex) Tail;                                              \
    virtual double GetMin(Integer IndexBegin, Integer IndexEnd) Tail;                              \
    virtual double GetMax(Integer IndexBegin, Integer IndexEnd) Tail;                              \
    virtual double GetMinRestricted(Integer IndexBegin, Integer IndexEnd) Tail;                    \
    virtual double GetMaxRestricted(Integer IndexBegin, Integer IndexEnd) Tail;
    // Expanded with = 0, which makes every listed method pure here.
    PN_REAL_BUFFER_METHODS(= 0)
};

// Its operations are defined in DFSimpleDataBufferReal.cpp and its unsigned-array factories in
// DFSimpleDataBufferTyped.cpp.
class TDFRealBuffer final : public TDFTypedBuffer<TDFRealBuffer, double, IDFRealBuffer, true> {
    PN_CLASS(TDFRealBuffer, TDFLinearMemoryBuffer)
public:
    using TDFTypedBuffer::TDFTypedBuffer;
    ~TDFRealBuffer() override;
    // Exact conversions from unsigned arrays.
    static IPtr<TDFRealBuffer> CreateWordData(const Word* AData, Cardinal ASize);
    static IPtr<TDFRealBuffer> CreateCardinalData(const Cardinal* AData, Cardinal ASize);
    // SmallInt, Integer and Single data go through FromShort, FromInt and FromSingle, one
    // primitive call each; each array must hold ASize values.
    static IPtr<TDFRealBuffer> CreateSmallIntData(const SmallInt* AData, Cardinal ASize);
    static IPtr<TDFRealBuffer> CreateIntegerData(const Integer* AData, Cardinal ASize);
    static IPtr<TDFRealBuffer> CreateSingleData(const Single* AData, Cardinal ASize);
    // Sized first, then filled with AValue through SetValue; with ASize 0 it stays empty.
    static IPtr<TDFRealBuffer> CreateValue(double AValue, Cardinal ASize);
    // Expanded with override, so the compiler rejects any listed signature the class fails to
    // match.
    PN_REAL_BUFFER_METHODS(override)
};
// The explicit instantiation is in DFSimpleDataBufferReal.cpp.
extern template class TDFTypedBuffer<TDFRealBuffer, double, IDFRealBuffer, true>;

// ---- Integer buffer ----

struct IDFIntegerBuffer : virtual IDFLinearDataBuffer {
    // Identifier matched by interface queries such as GetInterface.
    static constexpr TGUID IID = MakeGUID("{51D45274-AF18-4746-BBF1-94C82F07139B}");
    virtual Integer* Read() = 0;
    virtual Integer* Write() = 0;
    virtual Integer* Modify() = 0;
    virtual Integer GetItem(Integer Index) = 0;
    virtual void SetItem(Integer Index, Integer Value) = 0;
// Shared list of integer operations, expanded as pure methods in the interface and with override
// in TDFIntegerBuffer.
#define PN_INTEGER_BUFFER_METHODS(Tail)                                                            \
    virtual void Add(const IPtr<IDFIntegerBuffer>& Right) Tail;                                    \
    virtual void Subtract(const IPtr<IDFIntegerBuffer>& Right) Tail;                               \
    virtual void Multiply(const IPtr<IDFIntegerBuffer>& Right) Tail;                               \
    virtual void Divide(const IPtr<IDFIntegerBuffer>& Right) Tail;                                 \
    virtual void ModBuffer(const IPtr<IDFIntegerBuffer>& Right) Tail;                              \
    virtual void AndBuffer(const IPtr<IDFIntegerBuffer>& Right) Tail;                              \
    virtual void OrBuffer(const IPtr<IDFIntegerBuffer>& Right) Tail;                               \
    virtual void XorBuffer(const IPtr<IDFIntegerBuffer>& Right) Tail;                              \
    virtual void LShift(const IPtr<IDFIntegerBuffer>& Right) Tail;                                 \
    virtual void RShift(const IPtr<IDFIntegerBuffer>& Right) Tail;                                 \
    virtual void SetValue(Integer AValue) Tail;                                                    \
    virtual void AddValue(Integer AValue) Tail;                                                    \
    virtual void SubtractValue(Integer AValue) Tail;                                               \
    virtual void MultiplyValue(Integer AValue) Tail;                                               \
    virtual void DivideValue(Integer AValue) Tail;                                                 \
    virtual void ModValue(Integer AValue) Tail;                                                    \
    virtual void AndValue(Integer AValue) Tail;                                                    \
    virtual void OrValue(Integer AValue) Tail;                                                     \
    virtual void XorValue(Integer AValue) Tail;                                                    \
    virtual void LShiftValue(Integer AValue) Tail;                                                 \
    virtual void RShiftValue(Integer AValue) Tail;                                                 \
    virtual void Zero() Tail;                                                                      \
    virtual Integer Dot(const IPtr<IDFIntegerBuffer>& Right) Tail;                                 \
    virtual Integer GetMinValue() Tail;                                                            \
    virtual Integer GetMaxValue() Tail;
    // Expanded with = 0, which makes every listed method pure here.
    PN_INTEGER_BUFFER_METHODS(= 0)
};

// Buffer of signed 32-bit Integer values, built on the common typed base.
class TDFIntegerBuffer final : public TDFTypedBuffer<TDFIntegerBuffer, Integer, IDFIntegerBuffer, true> {
    PN_CLASS(TDFIntegerBuffer, TDFLinearMemoryBuffer)
public:
    using TDFTypedBuffer::TDFTypedBuffer;
    ~TDFIntegerBuffer() override;
    // A buffer of ASize elements, each set to AValue.
    static IPtr<TDFIntegerBuffer> CreateValue(Integer AValue, Cardinal ASize);
    // Expanded with override, so each listed signature must match the interface.
    PN_INTEGER_BUFFER_METHODS(override)
};
extern template class TDFTypedBuffer<TDFIntegerBuffer, Integer, IDFIntegerBuffer, true>;

// ---- Complex buffer ----

struct IDFComplexBuffer : virtual IDFLinearDataBuffer {
    // Identifier matched by interface queries such as GetInterface.
    static constexpr TGUID IID = MakeGUID("{FA61019A-FF10-4472-9F8C-89DC48D5C792}");
    virtual TPNRealComplex* Read() = 0;
    virtual TPNRealComplex* Write() = 0;
    virtual TPNRealComplex* Modify() = 0;
    virtual TPNRealComplex GetItem(Integer Index) = 0;
    virtual void SetItem(Integer Index, TPNRealComplex Value) = 0;
// Shared list of complex operations; GetReal, GetImaginary, Phase, Magnitude and PowerSpectrum
// return separate real buffers.
#define PN_COMPLEX_BUFFER_METHODS(Tail)                                                            \
    virtual IPtr<IDFRealBuffer> GetReal() Tail;                                                    \
    virtual IPtr<IDFRealBuffer> GetImaginary() Tail;                                               \
    virtual void Add(const IPtr<IDFComplexBuffer>& Right) Tail;                                    \
    virtual void Subtract(const IPtr<IDFComplexBuffer>& Right) Tail;                               \
    virtual void Multiply(const IPtr<IDFComplexBuffer>& Right) Tail;                               \
    virtual void Divide(const IPtr<IDFComplexBuffer>& Right) Tail;                                 \
    virtual void AddValue(double AReal, double AImag) Tail;                                        \
    virtual void SubtractValue(double AReal, double AImag) Tail;                                   \
    virtual void MultiplyValue(double AReal, double AImag) Tail;                                   \
    virtual void DivideValue(double AReal, double AImag) Tail;                                     \
    virtual void SetBuffer(const IPtr<IDFRealBuffer>& AReal, const IPtr<IDFRealBuffer>& AImag) Tail; \
    virtual void SetValue(double AReal, double AImag) Tail;                                        \
    virtual void SetValue(TPNRealComplex AValue) Tail;                                             \
    virtual void Zero() Tail;                                                                      \
    virtual void NormalizeFrom(const IPtr<IDFComplexBuffer>& Src, TPNRealComplex Offset, double Factor) Tail; \
    virtual void Normalize(TPNRealComplex Offset, double Factor) Tail;                             \
    virtual TPNRealComplex Dot(const IPtr<IDFComplexBuffer>& Src) Tail;                            \
    virtual void Threshold(double AThreshold, TDFThresholdType AType) Tail;                        \
    virtual void ThresholdFrom(const IPtr<IDFComplexBuffer>& Src, double AThreshold, TDFThresholdType AType) Tail; \
    virtual void Sqr() Tail;                                                                       \
    virtual void SqrFrom(const IPtr<IDFComplexBuffer>& Src) Tail;                                  \
    virtual void Sqrt() Tail;                                                                      \
    virtual void SqrtFrom(const IPtr<IDFComplexBuffer>& Src) Tail;                                 \
    virtual void AutoCorr(const IPtr<IDFComplexBuffer>& Src, TDFAutoCorrType AType) Tail;          \
    virtual void CrossCorr(const IPtr<IDFComplexBuffer>& Src1, const IPtr<IDFComplexBuffer>& Src2, Integer LoLag) Tail; \
    virtual IPtr<IDFRealBuffer> Phase() Tail;                                                      \
    virtual IPtr<IDFRealBuffer> Magnitude() Tail;                                                  \
    virtual IPtr<IDFRealBuffer> PowerSpectrum() Tail;
    // Expanded with = 0, which makes every listed method pure here.
    PN_COMPLEX_BUFFER_METHODS(= 0)
};

// Buffer of TPNRealComplex values, built on the common typed base.
class TDFComplexBuffer final : public TDFTypedBuffer<TDFComplexBuffer, TPNRealComplex, IDFComplexBuffer, false> {
    PN_CLASS(TDFComplexBuffer, TDFLinearMemoryBuffer)
public:
    using TDFTypedBuffer::TDFTypedBuffer;
    ~TDFComplexBuffer() override;
    // A buffer of ASize elements, each set to AValue.
    static IPtr<TDFComplexBuffer> CreateValue(TPNRealComplex AValue, Cardinal ASize);
    PN_COMPLEX_BUFFER_METHODS(override)
};
// Stops other units from instantiating this specialization themselves.
extern template class TDFTypedBuffer<TDFComplexBuffer, TPNRealComplex, IDFComplexBuffer, false>;

// ---- Real matrix buffer ----

struct IDFRealBufferArray : virtual IDFData {
    // Identifier matched by interface queries such as GetInterface.
    static constexpr TGUID IID = MakeGUID("{7917F92D-A6A1-4209-9491-F36F589B1006}");
    // In the matrix, this resizes to Source's count and GetBufferSize and then copies row by row
    // through SetRow.
    virtual void AssignArray(const IPtr<IDFRealBufferArray>& Source) = 0;
    // The row length; the matrix answers FCols.
    virtual Integer GetBufferSize() = 0;
    // The row count; the matrix answers FRows.
    virtual Integer GetCount() = 0;
    // The matrix ignores Index, because every one of its rows is FCols long.
    virtual Integer GetBufferSizeAt(Integer Index) = 0;
    // The matrix returns a new buffer holding a copy of the row.
    virtual IPtr<IDFRealBuffer> GetBuffer(Integer Index) = 0;
    virtual void SetBuffer(Integer Index, const IPtr<IDFRealBuffer>& Buffer) = 0;
    virtual double GetItem(Integer Row, Integer Col) = 0;
    virtual void SetItem(Integer Row, Integer Col, double Value) = 0;
// Shared list of array arithmetic and constant operations, expanded with = 0 here and with
// override in the matrix.
#define PN_MATRIX_ARRAY_METHODS(Tail)                                                              \
    virtual void Add(const IPtr<IDFRealBufferArray>& Right) Tail;                                  \
    virtual void Subtract(const IPtr<IDFRealBufferArray>& Right) Tail;                             \
    virtual void Multiply(const IPtr<IDFRealBufferArray>& Right) Tail;                             \
    virtual void Divide(const IPtr<IDFRealBufferArray>& Right) Tail;                               \
    virtual void SetValue(double Value) Tail;                                                      \
    virtual void AddValue(double Value) Tail;                                                      \
    virtual void SubtractValue(double Value) Tail;                                                 \
    virtual void MultiplyValue(double Value) Tail;                                                 \
    virtual void DivideValue(double Value) Tail;                                                   \
    virtual void Zero() Tail;
    // Expanded with = 0; Resize follows as a separate pure method.
    PN_MATRIX_ARRAY_METHODS(= 0)
    virtual void Resize(Cardinal Rows, Cardinal Cols, bool PreserveData) = 0;
};

// Adds direct pointer access, the shape and element access to the array view.
struct IDFRealMatrixBuffer : virtual IDFRealBufferArray {
    static constexpr TGUID IID = MakeGUID("{F3CA41F1-2B7E-49F4-8E08-7B78E6031B57}");
    virtual double* Read() = 0;
    virtual double* Write() = 0;
    virtual double* Modify() = 0;
    virtual Integer GetCols() = 0;
    virtual Integer GetRows() = 0;
    // Range-checked by the matrix: the column is tested first, then the row.
    virtual double GetElement(Integer Row, Integer Col) = 0;
    virtual void SetElement(Integer Row, Integer Col, double Value) = 0;
    virtual IPtr<IDFRealBuffer> GetRow(Integer Index) = 0;
    virtual void SetRow(Integer Index, const IPtr<IDFRealBuffer>& Buffer) = 0;
};

// The shape in FRows and FCols is kept beside the byte size, and element and row access are
// bounded by the rows those bytes actually hold.
class TDFRealMatrixBuffer final : public TDFMemoryBuffer, public virtual IDFRealMatrixBuffer {
    PN_CLASS(TDFRealMatrixBuffer, TDFMemoryBuffer)
public:
    // Wraps a new container of ASize bytes; the shape is stored as given, and RowsHeld later
    // limits row access to the bytes actually held.
    TDFRealMatrixBuffer(TDFSmartBuffer* ADataContainer, Cardinal ASize, Integer ARows, Integer ACols)
        : TDFMemoryBuffer(ADataContainer, ASize), FCols(ACols), FRows(ARows) {}
    // Shares Other's block and takes its shape from the arguments.
    TDFRealMatrixBuffer(TDFGenericBuffer* Other, Integer ARows, Integer ACols)
        : TDFMemoryBuffer(Other), FCols(ACols), FRows(ARows) {}
    ~TDFRealMatrixBuffer() override;

    // A 0 by 0 matrix.
    static IPtr<TDFRealMatrixBuffer> Create() { return CreateSize(0, 0); }
    static IPtr<TDFRealMatrixBuffer> CreateSize(Cardinal ARows, Cardinal ACols);
    static IPtr<TDFRealMatrixBuffer> CreateData(const double* AData, Cardinal ARows, Cardinal ACols);
    static IPtr<TDFRealMatrixBuffer> CreateValue(double AValue, Cardinal ARows, Cardinal ACols);
    static IPtr<TDFRealMatrixBuffer> CreateEx(TDFRealMatrixBuffer* Other);
    static IPtr<TDFRealMatrixBuffer> CreateCopy(IDFRealMatrixBuffer* Other);
    // A matrix shares the other matrix's shape; any other block buffer
    // becomes one row over its whole byte size.
    static IPtr<TDFRealMatrixBuffer> CreateUniversal(IDFData* Other);
    // Returns this object through its array interface.
    IPtr<IDFRealBufferArray> GetMatArrayIntf() { return IPtr<IDFRealBufferArray>(this); }

    bool GetInterface(const TGUID& IID, void** Obj) override;
    TDFBasicBuffer* MakeCopy() override;
    bool IsEqual(const IPtr<IDFDataBuffer>& Other) override;
    // Each element is one 8-byte double.
    Cardinal GetElementSize() override { return 8; }
    // The element count comes from the byte size, whatever FRows and FCols say: 96 bytes give 12.
    Cardinal GetSize() override { return FCharSize / 8; }
    // The data container this buffer refers to.
    TDFSmartBuffer* pBuffer() const { return pDataContainer; }

    void AssignArray(const IPtr<IDFRealBufferArray>& Source) override;
    Integer GetBufferSize() override { return FCols; }
    Integer GetCount() override { return FRows; }
    Integer GetBufferSizeAt(Integer Index) override { return FCols; }
    // The array view forwards to the row methods, so it gets the same range checks and length
    // rules.
    IPtr<IDFRealBuffer> GetBuffer(Integer Index) override { return GetRow(Index); }
    void SetBuffer(Integer Index, const IPtr<IDFRealBuffer>& Buffer) override { SetRow(Index, Buffer); }
    // Forwards to the element methods, with the column checked first, then the row.
    double GetItem(Integer Row, Integer Col) override { return GetElement(Row, Col); }
    void SetItem(Integer Row, Integer Col, double Value) override { SetElement(Row, Col, Value); }
    void Resize(Cardinal Rows, Cardinal Cols, bool PreserveData) override;
    PN_MATRIX_ARRAY_METHODS(override)

    double* Read() override { return reinterpret_cast<double*>(FDataPtr); }
    // MakeUnique(false) before the pointer is handed out; ApplyRealValue uses Write only for Set
    // and Zero, which overwrite every element.
    double* Write() override {
        MakeUnique(false);
        return Read();
    }
    // MakeUnique(true) is the same call SetElement makes before changing existing values; the
    // row-wise and constant arithmetic use it through Modify.
    double* Modify() override {
        MakeUnique(true);
        return Read();
    }
    Integer GetCols() override { return FCols; }
    Integer GetRows() override { return FRows; }
    double GetElement(Integer Row, Integer Col) override;
    void SetElement(Integer Row, Integer Col, double Value) override;
    // A new real buffer holding a copy of row Index ("Row out of range = %u").
    IPtr<IDFRealBuffer> GetRow(Integer Index) override;
    // Copies min(columns, Buffer's size) doubles into row Index.
    void SetRow(Integer Index, const IPtr<IDFRealBuffer>& Buffer) override;

protected:
    // Raises the column error, then the row error.
    void CheckElement(Integer Row, Integer Col);
    // Checks against RowsHeld rather than FRows, so a row beyond the held bytes is refused even
    // when it lies within FRows.
    void CheckRow(Integer Row);
    // The rows that fit in the bytes this buffer covers.
    Integer RowsHeld();
    // Slot(Right's row, this row, m) over the common rows and columns.
    template <class Slot> void RowWise(const IPtr<IDFRealBufferArray>& Right, Slot ASlot, bool ARepair);

    // Column count; RowsHeld returns 0 while it is not positive.
    Integer FCols = 0;
    // Declared row count; CreateSize and Resize keep it within INT32_MAX.
    Integer FRows = 0;
};
