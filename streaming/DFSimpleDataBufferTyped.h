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
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "streaming/DFSimpleDataBuffer.h"

// ---- Block buffer ----

struct IDFBlockBuffer : virtual IDFLinearDataBuffer {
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

class TDFBlockBuffer : public TDFTypedBuffer<TDFBlockBuffer, std::uint8_t, IDFBlockBuffer, false> {
    PN_CLASS(TDFBlockBuffer, TDFLinearMemoryBuffer)
public:
    using TDFTypedBuffer::TDFTypedBuffer;
    void Add(const IPtr<IDFBlockBuffer>& Right) override;
    void Subtract(const IPtr<IDFBlockBuffer>& Right) override;
    void Multiply(const IPtr<IDFBlockBuffer>& Right) override;
    // Unsigned truncating division; a zero divisor byte raises EDivByZero at
    // its position with the bytes before it already divided.
    void Divide(const IPtr<IDFBlockBuffer>& Right) override;
    void SetValue(std::uint8_t AValue) override;
    void Zero() override;
};

// ---- Real buffer ----

enum TDFThresholdType { ttGreaterThan, ttLessThan };
enum TDFAutoCorrType { actNormal, actBiased, actUnbiased };
enum TDFNormType { ntL1Norm, ntL2Norm, ntCNorm };

struct IDFRealBuffer : virtual IDFLinearDataBuffer {
    static constexpr TGUID IID = MakeGUID("{032C61EC-364E-4739-A2FE-E7DA0BA64939}");
    virtual double* Read() = 0;
    virtual double* Write() = 0;
    virtual double* Modify() = 0;
    virtual double GetItem(Integer Index) = 0;
    virtual void SetItem(Integer Index, double Value) = 0;
};

class TDFRealBuffer : public TDFTypedBuffer<TDFRealBuffer, double, IDFRealBuffer, true> {
    PN_CLASS(TDFRealBuffer, TDFLinearMemoryBuffer)
public:
    using TDFTypedBuffer::TDFTypedBuffer;
    // Exact conversions from unsigned arrays.
    static IPtr<TDFRealBuffer> CreateWordData(const Word* AData, Cardinal ASize);
    static IPtr<TDFRealBuffer> CreateCardinalData(const Cardinal* AData, Cardinal ASize);
};

// ---- Integer buffer ----

struct IDFIntegerBuffer : virtual IDFLinearDataBuffer {
    static constexpr TGUID IID = MakeGUID("{51D45274-AF18-4746-BBF1-94C82F07139B}");
    virtual Integer* Read() = 0;
    virtual Integer* Write() = 0;
    virtual Integer* Modify() = 0;
    virtual Integer GetItem(Integer Index) = 0;
    virtual void SetItem(Integer Index, Integer Value) = 0;
};

class TDFIntegerBuffer : public TDFTypedBuffer<TDFIntegerBuffer, Integer, IDFIntegerBuffer, true> {
    PN_CLASS(TDFIntegerBuffer, TDFLinearMemoryBuffer)
public:
    using TDFTypedBuffer::TDFTypedBuffer;
};

// ---- Complex buffer ----

struct IDFComplexBuffer : virtual IDFLinearDataBuffer {
    static constexpr TGUID IID = MakeGUID("{FA61019A-FF10-4472-9F8C-89DC48D5C792}");
    virtual TPNRealComplex* Read() = 0;
    virtual TPNRealComplex* Write() = 0;
    virtual TPNRealComplex* Modify() = 0;
    virtual TPNRealComplex GetItem(Integer Index) = 0;
    virtual void SetItem(Integer Index, TPNRealComplex Value) = 0;
};

class TDFComplexBuffer : public TDFTypedBuffer<TDFComplexBuffer, TPNRealComplex, IDFComplexBuffer, false> {
    PN_CLASS(TDFComplexBuffer, TDFLinearMemoryBuffer)
public:
    using TDFTypedBuffer::TDFTypedBuffer;
};

// ---- Real matrix buffer ----

struct IDFRealBufferArray : virtual IDFData {
    static constexpr TGUID IID = MakeGUID("{7917F92D-A6A1-4209-9491-F36F589B1006}");
    virtual void AssignArray(const IPtr<IDFRealBufferArray>& Source) = 0;
    virtual Integer GetBufferSize() = 0;
    virtual Integer GetCount() = 0;
    virtual Integer GetBufferSizeAt(Integer Index) = 0;
    virtual IPtr<IDFRealBuffer> GetBuffer(Integer Index) = 0;
    virtual void SetBuffer(Integer Index, const IPtr<IDFRealBuffer>& Buffer) = 0;
    virtual double GetItem(Integer Row, Integer Col) = 0;
    virtual void SetItem(Integer Row, Integer Col, double Value) = 0;
    virtual void Resize(Cardinal Rows, Cardinal Cols, bool PreserveData) = 0;
};

struct IDFRealMatrixBuffer : virtual IDFRealBufferArray {
    static constexpr TGUID IID = MakeGUID("{F3CA41F1-2B7E-49F4-8E08-7B78E6031B57}");
    virtual double* Read() = 0;
    virtual double* Write() = 0;
    virtual double* Modify() = 0;
    virtual Integer GetCols() = 0;
    virtual Integer GetRows() = 0;
    virtual double GetElement(Integer Row, Integer Col) = 0;
    virtual void SetElement(Integer Row, Integer Col, double Value) = 0;
    virtual IPtr<IDFRealBuffer> GetRow(Integer Index) = 0;
    virtual void SetRow(Integer Index, const IPtr<IDFRealBuffer>& Buffer) = 0;
};

class TDFRealMatrixBuffer : public TDFMemoryBuffer, public virtual IDFRealMatrixBuffer {
    PN_CLASS(TDFRealMatrixBuffer, TDFMemoryBuffer)
public:
    TDFRealMatrixBuffer(TDFSmartBuffer* ADataContainer, Cardinal ASize, Integer ARows, Integer ACols)
        : TDFMemoryBuffer(ADataContainer, ASize), FCols(ACols), FRows(ARows) {}
    TDFRealMatrixBuffer(TDFGenericBuffer* Other, Integer ARows, Integer ACols)
        : TDFMemoryBuffer(Other), FCols(ACols), FRows(ARows) {}

    static IPtr<TDFRealMatrixBuffer> Create() { return CreateSize(0, 0); }
    static IPtr<TDFRealMatrixBuffer> CreateSize(Cardinal ARows, Cardinal ACols);
    static IPtr<TDFRealMatrixBuffer> CreateData(const double* AData, Cardinal ARows, Cardinal ACols);
    static IPtr<TDFRealMatrixBuffer> CreateEx(TDFRealMatrixBuffer* Other);
    static IPtr<TDFRealMatrixBuffer> CreateCopy(IDFRealMatrixBuffer* Other);
    // A matrix shares the other matrix's shape; any other block buffer
    // becomes one row over its whole byte size.
    static IPtr<TDFRealMatrixBuffer> CreateUniversal(IDFData* Other);
    IPtr<IDFRealBufferArray> GetMatArrayIntf() { return IPtr<IDFRealBufferArray>(this); }

    bool GetInterface(const TGUID& IID, void** Obj) override;
    TDFBasicBuffer* MakeCopy() override;
    bool IsEqual(const IPtr<IDFDataBuffer>& Other) override;
    Cardinal GetElementSize() override { return 8; }
    Cardinal GetSize() override { return FCharSize / 8; }
    TDFSmartBuffer* pBuffer() const { return pDataContainer; }

    void AssignArray(const IPtr<IDFRealBufferArray>& Source) override;
    Integer GetBufferSize() override { return FCols; }
    Integer GetCount() override { return FRows; }
    Integer GetBufferSizeAt(Integer Index) override { return FCols; }
    IPtr<IDFRealBuffer> GetBuffer(Integer Index) override { return GetRow(Index); }
    void SetBuffer(Integer Index, const IPtr<IDFRealBuffer>& Buffer) override { SetRow(Index, Buffer); }
    double GetItem(Integer Row, Integer Col) override { return GetElement(Row, Col); }
    void SetItem(Integer Row, Integer Col, double Value) override { SetElement(Row, Col, Value); }
    void Resize(Cardinal Rows, Cardinal Cols, bool PreserveData) override;

    double* Read() override { return reinterpret_cast<double*>(FDataPtr); }
    double* Write() override {
        MakeUnique(false);
        return Read();
    }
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
    void CheckRow(Integer Row);
    // The rows that fit in the bytes this buffer covers.
    Integer RowsHeld();

    Integer FCols = 0;
    Integer FRows = 0;
};
