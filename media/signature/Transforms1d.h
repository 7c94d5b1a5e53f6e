// Fixed-size one-dimensional transform plans of the audio fingerprint: the power spectrum of a
// windowed frame of 16-bit samples (radix-2 FFT, or a DFT matrix for other sizes) and the
// unnormalised DCT-II of a float vector (recursive even/odd form, or the plain matrix). Every
// table is built by the constructor; a transform only writes the plan's own vectors.
#pragma once

#include <cstdint>
#include <vector>

// Base-2 exponent of a power of two (1 gives 0), −1 for anything else.
int32_t Log2OfPowerOfTwo(int32_t n);

struct TSpectrumBin {
    float Re = 0, Im = 0, Power = 0;
};

class TDft1d {
public:
    // Throws ExceptionEx for a power of two below 4 (the trigonometric table needs N % 4 == 0).
    explicit TDft1d(int32_t n);

    // Spectrum and powers of n samples, optionally windowed; powers of two only.
    void FastDFT(const int16_t *x, bool window);
    // The same through the DFT matrix, for any size.
    void MatrixDFT(const int16_t *x, bool window);
    void ApplyWindow(std::vector<TSpectrumBin> &v) const;

    bool IsPowerOfTwo() const { return Log2 != -1; }

    std::vector<TSpectrumBin> Output;
    std::vector<TSpectrumBin> MatrixInput;
    std::vector<TSpectrumBin> Window; // real parts hold the window
    int32_t N = 0;
    int32_t Half = 0;
    int32_t Log2 = -1;
    std::vector<int32_t> Reverse;
    std::vector<TSpectrumBin> Twiddles;
    float TwoPi = 6.2831855f;
    std::vector<TSpectrumBin> Matrix; // N × N, sizes that are not powers of two

private:
    void Powers();
};

class TDct1d {
public:
    explicit TDct1d(int32_t n);

    // out[k] = Σ x[n] cos(πk(2n+1)/2N), no scaling. Throws ExceptionEx when N is not a power of
    // two.
    void FastDCT(const float *x);
    void MatrixDCT(const float *x);
    void Transform(const float *x) { IsPowerOfTwo() ? FastDCT(x) : MatrixDCT(x); }
    bool IsPowerOfTwo() const { return Levels != -1; }

    struct TLevel {
        int32_t Rows = 0, Columns = 0;
        std::vector<float> Coefficients; // Rows × Columns
        std::vector<int32_t> Index;      // output position of each row
    };

    int32_t N = 0;
    int32_t Half = 0;
    int32_t Levels = -1;
    std::vector<float> Full; // N × N
    std::vector<TLevel> Level;
    std::vector<std::vector<float>> LevelInput;
    std::vector<std::vector<float>> LevelWork;
    std::vector<float> Output;

private:
    void TransformLevels(int32_t first);
};
