// The library's interface as its documentation declares it, written from the
// documentation and independently of our headers, so that the exports test
// compares the library with what a caller compiles against, not with itself.
// The object built from this file refers to every name below; its undefined
// symbols are the exports the library must define, exactly.
#include <tuple>

// ---- Plug-in: identity exports and factory, under undecorated names ----
class CLZRPluginInterface;
extern "C" {
// C linkage drops the parameter and return types from the symbol, so for these seven functions the
// object pins the bare name alone. A changed signature would leave the undefined symbol as it is.
const char* getPluginName();
const char* getPluginDescription();
const char* getAuthor();
const char* getHelpFile();
// consumer.cpp declares this function by hand with the same C linkage, so a change of name or
// linkage has to be made there as well.
const char* getPluginVersion();
const char* getGUIScript();
// The forward declaration of the class is enough, because only the function's address is taken
// here. The caller owns the returned object: consumer_plugin.cpp ends its use with delete.
CLZRPluginInterface* createPlugin();
}

// ---- Host binding ----
bool InitZRAccess();
// A C++ symbol encodes the parameter types but neither their names nor the return type, here
// _Z31checkVersionGreaterEqualVersioniiiiii. All six are int, so the order, actual version first
// and required version second, is held by this declaration alone.
bool checkVersionGreaterEqualVersion(int major, int minor, int sub, int requiredMajor,
                                     int requiredMinor, int requiredSub);

// The host function table: 190 pointers exported as data under the host
// functions' own names, in binding order. Names of namespace-scope variables
// carry no type, so one placeholder type serves for every entry.
using HostEntry = void (*)();
// The list takes a macro X and applies it to each name, so the declarations and the address table
// below expand from one list and a new entry is added once. The notes inside must be block
// comments, since the continued lines are joined and a line comment would swallow the rest. The
// last entry also ends in a backslash, so the blank line after it closes the macro; without it the
// next directive would be drawn into the list.
#define HOST_TABLE(X) \
    /* Application, log and dialogs */ X(zrGetVersionOfCortiLoomZR) X(zrGetCortiLoomZRPath) \
    X(zrGetPluginsPath) X(zrShowLogPane) X(zrShowLogTab) X(zrLogText) X(zrMessageBox) \
    X(zrYesNoMessageBox) X(zrGetIntegerInput) X(zrGetFloatInput) X(zrGetTextInput) \
    X(zrGetOpenFileName) X(zrGetSaveFileName) X(zrUpdateActiveWindow) X(zrShowBusyCursor) \
    X(zrStopBusyCursor) \
    /* Plots */ X(zrCloseAllPlots) X(zrPlotPoints) X(zrAddPointsToPlot) X(zrPlotLine) \
    X(zrAddLineToPlot) X(zrPlotBars) X(zrAddBarsToPlot) X(zrShowPlotAtPosition) X(zrResizePlot) \
    X(zrSetBarPlotXAxisCategories) X(zrSetPlotXAxisRange) X(zrSetPlotYAxisRange) \
    X(zrSetPlotXAxisTitle) X(zrSetPlotYAxisTitle) X(zrSetPlotXAxisProperties) \
    X(zrSetPlotYAxisProperties) X(zrSetPlotTitle) X(zrSetPlotMarkerSizeAndColor) \
    X(zrSetPlotLineSizeAndColor) X(zrSetPlotBarColors) X(zrSetPlotFontSizes) X(zrShowPlotLegend) \
    X(zrSetPlotColorTheme) \
    /* Documents */ X(zrGetNumberOfDocsInWorkspace) X(zrGetDocumentType) X(zrGetDocumentTypeName) \
    X(zrGetIDOfCurrentDocument) X(zrSetAsCurrentDocument) X(zrCalculateIAMatrix) \
    X(zrGetTRFParametersFromVolumeToolsDlg) \
    /* FMR */ X(zrGetHeaderOfCurrentFMR) X(zrSetHeaderOfCurrentFMR) \
    X(zrGetSTCFloatDataOfCurrentFMR) X(zrGetSTCIntDataOfCurrentFMR) X(zrGetSTCDataOfCurrentFMR) \
    X(zrSaveFMR) X(zrSaveFMRAndSTC) X(zrGetScannerPositionHeaderOfCurrentFMR) \
    X(zrSetScannerPositionHeaderOfCurrentFMR) \
    /* DMR */ X(zrGetHeaderOfCurrentDMR) X(zrSetHeaderOfCurrentDMR) \
    X(zrGetDWIFloatDataOfCurrentDMR) X(zrGetDWIIntDataOfCurrentDMR) X(zrGetDWIDataOfCurrentDMR) \
    X(zrConvertDWIFormatOfCurrentDMR) X(zrSaveDMR) X(zrSaveDMRAndDWI) \
    /* MAP */ X(zrGetMAPOfCurrentFMR) X(zrSetMAPParametersOfCurrentFMR) \
    X(zrDeleteMAPsOfCurrentFMR) X(zrLoadMAPsToCurrentFMR) X(zrSaveMAPsOfCurrentFMR) \
    X(zrCreateMAPForCurrentFMR) \
    /* VMR */ X(zrGetCurrentVMR) X(zrGetMainHeaderOfCurrentVMR) X(zrSetMainHeaderOfCurrentVMR) \
    X(zrGetScannerPositionHeaderOfCurrentVMR) X(zrSetScannerPositionHeaderOfCurrentVMR) \
    X(zrGetPastTransformationsHeaderOfCurrentVMR) X(zrSetPastTransformationsHeaderOfCurrentVMR) \
    X(zrReframeCurrentVMR) X(zrGetCrossPositionOfCurrentVMR) \
    /* V16 */ X(zrGetV16OfCurrentVMR) X(zrLoadV16ToCurrentVMR) X(zrSaveV16OfCurrentVMR) \
    X(zrDetachV16FromCurrentVMR) X(zrConvertV16ToVMR) \
    /* NR-VMP */ X(zrGetNRVMPsOfCurrentVMR) X(zrGetNRVMPOfCurrentVMR) \
    X(zrSetNRVMPParametersOfCurrentVMR) X(zrLoadNRVMPsToCurrentVMR) X(zrAddNRVMPsToCurrentVMR) \
    X(zrSaveNRVMPsOfCurrentVMR) X(zrCreateNRVMPsForCurrentVMR) X(zrDeleteNRVMPsOfCurrentVMR) \
    X(zrDeleteNRVMPMap) X(zrSetNRVMPsParamsDisplayRange) \
    /* AR-VMP */ X(zrGetARVMPsOfCurrentVMR) X(zrGetARVMPOfCurrentVMR) \
    X(zrSetARVMPParametersOfCurrentVMR) X(zrLoadARVMPsToCurrentVMR) X(zrSaveARVMPsOfCurrentVMR) \
    X(zrCreateARVMPsForCurrentVMR) X(zrDeleteARVMPsOfCurrentVMR) \
    /* VTC */ X(zrLinkVTCToCurrentVMR) X(zrCreateVTCForCurrentVMR) X(zrGetHeaderOfVTCOfCurrentVMR) \
    X(zrSetHeaderOfVTCOfCurrentVMR) X(zrGetVTCOfCurrentVMR) X(zrGetVTCFloatDataOfCurrentVMR) \
    X(zrGetVTCIntDataOfCurrentVMR) X(zrSetVTCParametersOfCurrentVMR) X(zrSaveVTCOfCurrentVMR) \
    X(zrClearMultiVTCAnalysis) X(zrAddVTCRefForMultiVTCAnalysis) X(zrGetVoxelTimeCourseOfVTC) \
    X(zrGetVoxelTimeCourseOfVTCs) X(zrGetVoxelCoordsTimeCourseOfVTC) \
    X(zrGetVoxelCoordsTimeCourseOfVTCs) \
    /* GLM */ X(zrGetGLMOfCurrentVMR) X(zrGetGLMContrastsOfCurrentVMR) \
    /* Mask */ X(zrLoadMaskToCurrentVMR) X(zrGetMaskOfCurrentVMR) \
    /* Surfaces */ X(zrGetScene) X(zrLoadSRF) X(zrAddSRF) X(zrRemoveCurrentSRF) X(zrGetCurrentSRF) \
    X(zrReleaseSRFAccess) X(zrSaveCurrentSRF) X(zrSetCurrentSRF) \
    /* MTC */ X(zrLinkMTCToCurrentSRF) X(zrGetMTCOfCurrentSRF) X(zrSetMTCParametersOfCurrentSRF) \
    X(zrCreateMTCForCurrentSRF) X(zrSaveMTCOfCurrentSRF) X(zrClearMultiMTCRefsOfCurrentSRF) \
    X(zrAddMultiMTCRefToCurrentSRF) X(zrGetVertexTimeCourseOfMTC) \
    X(zrGetVertexTimeCourseOfAllMTCs) \
    /* SMP */ X(zrGetSMPsOfCurrentSRF) X(zrGetSMPOfCurrentSRF) X(zrSetSMPParametersOfCurrentSRF) \
    X(zrLoadSMPsToCurrentSRF) X(zrSaveSMPsOfCurrentSRF) X(zrCreateSMPForCurrentSRF) \
    X(zrDeleteSMPsOfCurrentSRF) X(zrOverlaySMPsOnSRF) \
    /* SSM */ X(zrGetSSMOfCurrentSRF) X(zrLoadSSMToCurrentSRF) X(zrSaveSSMOfCurrentSRF) \
    X(zrCreateSSMForCurrentSRF) X(zrDeleteSSMOfCurrentSRF) \
    /* Protocol */ X(zrClearProtocol) X(zrLoadProtocol) X(zrSaveProtocol) X(zrGetProtocol) \
    X(zrSetProtocol) X(zrGetProtocolCondition) X(zrAddProtocolCondition) \
    X(zrAddProtocolConditionInterval) \
    /* Design matrix and predictors */ X(zrClearDesignMatrix) X(zrAddPredictor) \
    X(zrSetPredictorValuesFromCondition) X(zrSetPredictorValuesFromConditionName) \
    X(zrApplyTwoGammaHRFToPredictor) X(zrApplyTwoGammaHRFToPredictorWithName) \
    X(zrApplyBoyntonHRFToPredictor) X(zrApplyBoyntonHRFToPredictorWithName) X(zrGetPredictor) \
    X(zrGetPredictorByName) X(zrLoadSingleStudyGLMDesignMatrix) \
    X(zrSaveSingleStudyGLMDesignMatrix) \
    /* VOI */ X(zrLoadVOIs) X(zrSaveVOIs) X(zrGetVOIs) X(zrGetVOI) \
    /* POI */ X(zrLoadPOIs) X(zrSavePOIs) X(zrGetPOIs) X(zrGetPOI) \
    /* Script parameters */ X(zrGetStringParameter) X(zrGetIntParameter) X(zrGetFloatParameter) \
    X(zrSetStringParameter) X(zrSetIntParameter) X(zrSetFloatParameter) \
    /* Dialog parameters */ X(zrGetDlgStringParameter) X(zrGetDlgIntegerParameter) \
    X(zrGetDlgFloatParameter) X(zrSetDlgStringOutputParameter) X(zrSetDlgIntegerOutputParameter) \
    X(zrSetDlgFloatOutputParameter) \
    /* ICA */ X(zrLaunchICADialog) \

// The extern makes each entry a reference. Without it this object would define the pointers
// itself, and they would no longer be undefined symbols for the library to supply. X(zrLogText)
// becomes "extern HostEntry zrLogText;", the semicolon coming from here because the list has no
// separators.
#define DECLARE_ENTRY(name) extern HostEntry name;
// This expansion must come before host_table, which takes the address of each name declared here.
HOST_TABLE(DECLARE_ENTRY)
#undef DECLARE_ENTRY

// ---- Index-range arrays ----
[[noreturn]] void nrerror(char* message);
extern "C" {
// The handler takes const char*, while nrerror above takes plain char*. In nrerror, a C++
// function, that difference is part of the symbol: char* encodes as Pc and const char* as PKc, so
// adding const there would ask the library for another name.
typedef void (*nrerror_handler)(const char* message);
// It takes and returns the same pointer type, so a returned handler can be passed straight back in
// a later call.
nrerror_handler set_nrerror_handler(nrerror_handler handler);
}
namespace mapbatcher {
// Its parameter and return type match nrerror_handler, so it can be installed with
// set_nrerror_handler; noreturn is not part of the function type. Unlike the setter it has C++
// linkage, and its namespace is part of the symbol.
[[noreturn]] void throw_numerics_error(const char* message);
}
// The exception class mapbatcher::numerics_error, derived from
// std::runtime_error with an out-of-line destructor: a caller that catches,
// copies or derives from it reaches its type information (and the name
// string that a catch in another module may compare), its vtable and its
// three destructors. Named by their mangled names, so that this object
// refers to nothing of the standard library.
extern "C" {
// These are the type information (ZTI), its name string (ZTS) and the vtable (ZTV). The char
// arrays are placeholders of unknown bound, as only their addresses are used. The digits count
// letters, 10 for mapbatcher and 14 for numerics_error, so a renamed namespace or class needs new
// digits too.
extern const char _ZTIN10mapbatcher14numerics_errorE[], _ZTSN10mapbatcher14numerics_errorE[],
    _ZTVN10mapbatcher14numerics_errorE[];
// D0 is the deleting destructor, which destroys the object and then frees its storage; a delete
// through a base pointer reaches it by way of the vtable. These three are declared without the
// object argument that real destructors take, which is harmless only because they are never called
// here.
void _ZN10mapbatcher14numerics_errorD0Ev();
// D1 destroys a complete object, such as a local variable of the class.
void _ZN10mapbatcher14numerics_errorD1Ev();
// D2 destroys the base part only and is what the destructor of a derived class calls.
void _ZN10mapbatcher14numerics_errorD2Ev();
}
float* vector(long nl, long nh);
// The return type is not part of the symbol, so the allocators for the different element types are
// told apart by name alone.
int* ivector(long nl, long nh);
unsigned char* cvector(long nl, long nh);
unsigned long* lvector(long nl, long nh);
double* dvector(long nl, long nh);
// The bounds must be those given at allocation, as in free_vector(v, 1, 4) after vector(1, 4),
// because the pointer by itself does not tell where the range began.
void free_vector(float* v, long nl, long nh);
void free_ivector(int* v, long nl, long nh);
void free_cvector(unsigned char* v, long nl, long nh);
void free_lvector(unsigned long* v, long nl, long nh);
void free_dvector(double* v, long nl, long nh);
// Rows come first, then columns, each as an inclusive range: matrix(1, 2, 1, 2) gives a[1][1] to
// a[2][2].
float** matrix(long nrl, long nrh, long ncl, long nch);
double** dmatrix(long nrl, long nrh, long ncl, long nch);
int** imatrix(long nrl, long nrh, long ncl, long nch);
void free_matrix(float** m, long nrl, long nrh, long ncl, long nch);
void free_dmatrix(double** m, long nrl, long nrh, long ncl, long nch);
void free_imatrix(int** m, long nrl, long nrh, long ncl, long nch);
// Only the new lower bounds are passed, as the old ranges already fix the size: old rows 2 to 4
// with newrl 1 become rows 1 to 3.
float** submatrix(float** a, long oldrl, long oldrh, long oldcl, long oldch, long newrl,
                  long newcl);
void free_submatrix(float** b, long nrl, long nrh, long ncl, long nch);
// The input is a flat float*, not an array of row pointers, so the caller's storage has to cover
// the whole range of rows times columns.
float** convert_matrix(float* a, long nrl, long nrh, long ncl, long nch);
void free_convert_matrix(float** b, long nrl, long nrh, long ncl, long nch);
float*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh);
unsigned char*** c3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh);
void free_f3tensor(float*** t, long nrl, long nrh, long ncl, long nch, long ndl, long ndh);
void free_c3tensor(unsigned char*** t, long nrl, long nrh, long ncl, long nch, long ndl, long ndh);

// ---- Dense matrix helpers ----
void matrix_matrix_mult(float** A, float** B, float** C, int n, int p, int q);
void transposematrix_matrix_mult(float** A, float** C, int n, int m);
void matrix_vector_mult(float** A, float* x, float* y, int n, int m);
// This routine counts from 0, unlike sort or avevar. consumer.cpp therefore passes v + 1, and the
// sorted values 1, 2, 3, 4 give 1 + 4 + 9 + 16 = 30; passing v itself would start one element too
// early.
float vector_vector_mult(float* a, float* b, int n);
void matrix_transpose(float** A, float** B, int n, int m);
void copy_matrix(float** S, float** D, int n, int m, int mode);
void diagmatrix_matrix_mult(float* d, float** A, int n, int m);
// The two unnamed flags still count in the symbol, which ends in iiibb; dropping them would refer
// to a different function.
void fast_matrix_matrix_mult(float** A, float** B, float** C, int n, int p, int q, bool, bool);

// ---- Singular value decomposition, inverse, Jacobi eigen ----
void svdcmp(float** a, int m, int n, float* w, float** v);
// Linkage given on a single declaration works like the braces used elsewhere. Its neighbours keep
// C++ names, so moving it in line with them would change the export.
extern "C" int svdcmp_no_convergence();
void svbksb(float** u, float* w, float** v, int m, int n, float* b, float* x);
void svdvar(float** v, int n, float* w, float** covariance);
float pythag(float a, float b);
bool getInverseMatrixUsingSVD(float** A, float** B, int n);
// Eigenvalues go to d[1] to d[n], so the caller's array needs n + 1 elements, as with
// eigenvalues[3] for n = 2 in consumer.cpp. That call sets a[1][1], a[1][2] and a[2][2] but not
// a[2][1], relying on the upper triangle being enough for a symmetric matrix.
void jacobi(float** a, int n, float* d, float** v, int* rotations);
// It runs after jacobi and puts the largest eigenvalue first: the matrix with 2 on the diagonal
// and 1 beside it gives d[1] = 3 and d[2] = 1.
void eigsrt(float* d, float** v, int n);

// ---- Special functions ----
double gammln(double x);
// The arguments are double here but float in betai, and the symbols show it: ddd against fff.
// Evening out the types would break the link.
float betacf(double a, double b, double x);
float betai(float a, float b, float x);
float gammq(float a, float x);
void gser(float* gamser, float a, float x, float* gln);
void gcf(float* gammcf, float a, float x, float* gln);
float erfcc(float x);
float probks(float lambda);

// ---- Probability conversions ----
float t_to_p(float t, unsigned long df);
float r_to_p(float r, unsigned long n);
float F_to_p(float F, unsigned long df1, unsigned long df2);
float p_to_t(float p, unsigned long df);
float p_to_r(float p, unsigned long n);
float p_to_F(float p, unsigned long df1, unsigned long df2);
float p_to_z(float p);
// The last pointer is named unused but belongs to the symbol, so callers must still pass an
// argument for it. The same holds for the unused parameters of the sample tests below.
void pearsn_prob(float* x, float* y, unsigned long n, float* r, float* p, float* unused);

// ---- Incremental correlation and regression ----
void pearsn_inc(float x, float y, float& N, float& Sx, float& Sy, float& Vx, float& Vy, float& Cxy,
                float* r);
// The six reference parameters are the running state and match those of pearsn_inc in type and
// order. The caller owns them and starts them at zero, as consumer.cpp does before its first pair
// brings n to 1.
void regr_inc(float x, float y, float& N, float& Sx, float& Sy, float& Vx, float& Vy, float& Cxy,
              float* intercept, float* slope, float* mean_y);

// ---- Sample tests and correlation ----
void avevar(float* data, unsigned long n, float* mean, float* variance);
void ttest(float* sample1, unsigned long n1, float* sample2, unsigned long n2, float* t,
           float* unused);
void tutest(float* sample1, unsigned long n1, float* sample2, unsigned long n2, float* t,
            float* unused);
void kstwo(float* sample1, unsigned long n1, float* sample2, unsigned long n2, float* D,
           float* unused);
void pearsn(float* x, float* y, unsigned long n, float* r, float* unused1, float* unused2);
void spear(float* sample1, float* sample2, unsigned long n, float* rank_diff, float* rank_diff_z,
           float* rank_diff_p, float* rank_corr, float* rank_corr_p);
void crank(unsigned long n, float* values, float* ties);
void fit(float* x, float* y, int count, float* sigma, int weighted, float* intercept, float* slope,
         float* intercept_sd, float* slope_sd, float* chi2, float* fit_p);

// ---- Sorting and selection ----
void sort(unsigned long n, float* values);
void sort2(unsigned long n, float* values, float* companion);
void hpsort(unsigned long n, float* values);
// The C library has a select of its own. The parameter types in this symbol keep the two apart at
// link time, but if a header declared the other one here, &select would name an overload set and
// make_tuple could not deduce its type.
float select(unsigned long k, unsigned long n, float* values);
unsigned short select_ushort(unsigned long k, unsigned long n, unsigned short* values);

// ---- Random deviates ----
float ran1(long* seed);
float gasdev(long* seed);

// ---- Fast Fourier transforms ----
void four1(float* data, unsigned long n_complex, int direction);
// The length is a count of real values, whereas four1 counts complex ones: its n_complex of 2
// covers four floats, data[1] to data[4]. In consumer.cpp the two complex ones give data[1] = 1 +
// 1 = 2 and data[3] = 1 - 1 = 0.
void realft(float* data, unsigned long n_real, int direction);
void fourn(float* data, unsigned long* dims, int n_dims, int direction);
void rlft3(float*** data, float** nyquist, unsigned long len1, unsigned long len2,
           unsigned long len3, int direction);

// ---- Gauss-Jordan elimination, least squares by SVD, Levenberg-Marquardt ----
void gaussj(float** a, int n, float** b, int m);
void covsrt(float** covariance, int n_params, int* fit_mask, int n_fit);
// It fills terms[1] to terms[n_terms] with powers of x from the zeroth up, so x = 2 with four
// terms gives 1, 2, 4, 8. Its signature is the one svdfit expects for basis.
void fpoly(float x, float* terms, int n_terms);
void svdfit(float* x, float* y, float* sigma, int n_data, float* params, int n_params, float** u,
            float** v, float* w, float* chi_square, void (*basis)(float, float*, int));
// It has the Model signature, so it can be passed to mrqcof and mrqmin. Parameters and derivatives
// count from 1 in groups of three: height 1, centre 0 and width 1 at x = 0 give y = 1.
void fgauss(float x, float* params, float* y, float* derivs, int n_params);
using Model = void (*)(float x, float* params, float* y, float* derivs, int n_params);
// The Model alias leaves no trace in the symbol, which spells out the function pointer type; a
// change to any parameter of Model renames both mrqcof and mrqmin.
void mrqcof(float* x, float* y, float* sigma, int n_data, float* params, int* fit_mask,
            int n_params, float** curvature, float* gradient, float* chi_square, Model model);
void mrqmin(float* x, float* y, float* sigma, int n_data, float* params, int* fit_mask,
            int n_params, float** covariance, float** curvature, float* chi_square, Model model,
            float* lambda);

// ---- Many columns in one call, and their threads ----
extern "C" {
// This block has C linkage, so a changed parameter type would go unnoticed by the linker and must
// be checked against the documentation by eye. Const marks the inputs, the plain pointers are
// written to.
void svdfit_columns(const float* design, long n_rows, long n_regressors, const float* sigma,
                    const float* data, long columns, long ld, float* params, float* chi_square,
                    float* covariance, float* singular_values, long* rank, long* dof);
// Its covariance, params and chi_square inputs carry the names of svdfit_columns outputs, but dof
// is a plain value here and a pointer there.
void contrast_t_columns(const float* contrast, long n_regressors, const float* covariance,
                        const float* params, const float* chi_square, long columns, long dof,
                        float* t, float* p);
void avevar_columns(const float* data, long n, long columns, long ld, float* mean, float* variance);
void ttest_columns(const float* group1, long n1, long ld1, const float* group2, long n2, long ld2,
                   long columns, float* t, float* p);
// Unlike ttest_columns it has no p output.
void tutest_columns(const float* group1, long n1, long ld1, const float* group2, long n2,
                    long ld2, long columns, float* t);
void pearsn_columns(const float* data, long n, long columns, long ld, const float* series, float* r,
                    float* p);
void pearsn_paired_columns(const float* x, long ldx, const float* y, long ldy, long n, long columns,
                           float* r, float* p);
// There is no weighted flag as in fit.
void fit_columns(const float* x, const float* data, long n, long columns, long ld, const float* sigma,
                 float* intercept, float* slope, float* intercept_sd, float* slope_sd, float* chi2,
                 float* q);
// One df serves the whole array, while betai_array takes its a and b per element.
void t_to_p_array(const float* t, long count, unsigned long df, float* p);
void r_to_p_array(const float* r, long count, unsigned long n, float* p);
void F_to_p_array(const float* F, long count, unsigned long df1, unsigned long df2, float* p);
void p_to_t_array(const float* p, long count, unsigned long df, float* t);
void p_to_r_array(const float* p, long count, unsigned long n, float* r);
void p_to_F_array(const float* p, long count, unsigned long df1, unsigned long df2, float* F);
void p_to_z_array(const float* p, long count, float* z);
void betai_array(const float* a, const float* b, const float* x, long count, float* out);
void gammq_array(const float* a, const float* x, long count, float* out);
void erfcc_array(const float* x, long count, float* out);
void gammln_array(const double* x, long count, double* out);
void realft_columns(float* data, unsigned long n_real, long columns, long ld, int direction);
void four1_columns(float* data, unsigned long n_complex, long columns, long ld, int direction);
void mapbatcher_set_threads(int count);
int mapbatcher_threads(void);
}

// ---- References to every name above ----
const void* error_type[] = {_ZTIN10mapbatcher14numerics_errorE, _ZTSN10mapbatcher14numerics_errorE,
                            _ZTVN10mapbatcher14numerics_errorE,
                            reinterpret_cast<const void*>(&_ZN10mapbatcher14numerics_errorD0Ev),
                            reinterpret_cast<const void*>(&_ZN10mapbatcher14numerics_errorD1Ev),
                            reinterpret_cast<const void*>(&_ZN10mapbatcher14numerics_errorD2Ev)};
// Non-const globals with external linkage: the compiler must emit them, and
// with them a relocation against each name.
auto plugin_functions = std::make_tuple(
    &getPluginName, &getPluginDescription, &getAuthor, &getHelpFile, &getPluginVersion,
    &getGUIScript, &createPlugin, &InitZRAccess, &checkVersionGreaterEqualVersion);

// This takes the address of the pointer variable, not of a host function. An object address
// converts to const void* by itself, whereas the destructor addresses in error_type need a cast.
// The trailing comma is allowed in a braced list.
#define REFER_TO_ENTRY(name) &name,
const void* host_table[] = {HOST_TABLE(REFER_TO_ENTRY)};
#undef REFER_TO_ENTRY

// Declaring a routine creates no undefined symbol; only taking its address here does. A new export
// therefore needs both a declaration above and an entry in this list. Each name must stay free of
// overloads, since make_tuple deduces the pointer type from it.
auto numeric_routines = std::make_tuple(
    // Index-range arrays
    &nrerror, &set_nrerror_handler, &mapbatcher::throw_numerics_error, &vector, &ivector, &cvector, &lvector, &dvector, &free_vector, &free_ivector,
    &free_cvector, &free_lvector, &free_dvector, &matrix, &dmatrix, &imatrix, &free_matrix,
    &free_dmatrix, &free_imatrix, &submatrix, &free_submatrix, &convert_matrix,
    &free_convert_matrix, &f3tensor, &c3tensor, &free_f3tensor, &free_c3tensor,
    // Dense matrix helpers
    &matrix_matrix_mult, &transposematrix_matrix_mult, &matrix_vector_mult, &vector_vector_mult,
    &matrix_transpose, &copy_matrix, &diagmatrix_matrix_mult, &fast_matrix_matrix_mult,
    // Linear algebra
    &svdcmp, &svdcmp_no_convergence, &svbksb, &svdvar, &pythag, &getInverseMatrixUsingSVD, &jacobi, &eigsrt,
    // Special functions
    &gammln, &betacf, &betai, &gammq, &gser, &gcf, &erfcc, &probks,
    // Probability conversions
    &t_to_p, &r_to_p, &F_to_p, &p_to_t, &p_to_r, &p_to_F, &p_to_z, &pearsn_prob,
    // Statistics
    &pearsn_inc, &regr_inc, &avevar, &ttest, &tutest, &kstwo, &pearsn, &spear, &crank, &fit,
    // Sorting, deviates, transforms
    &sort, &sort2, &hpsort, &select, &select_ushort, &ran1, &gasdev, &four1, &realft, &fourn,
    &rlft3,
    // Fitting
    &gaussj, &covsrt, &fpoly, &svdfit, &fgauss, &mrqcof, &mrqmin,
    // Many columns, threads
    &svdfit_columns, &contrast_t_columns, &avevar_columns, &ttest_columns, &tutest_columns,
    &pearsn_columns, &pearsn_paired_columns, &fit_columns, &t_to_p_array, &r_to_p_array,
    &F_to_p_array, &p_to_t_array, &p_to_r_array, &p_to_F_array, &p_to_z_array, &betai_array,
    &gammq_array, &erfcc_array, &gammln_array, &realft_columns, &four1_columns,
    &mapbatcher_set_threads, &mapbatcher_threads);
