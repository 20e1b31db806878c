// Levenberg-Marquardt fitting, with a sum of Gaussians as model.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

// Model callback of the fits below: model(x, params[1..n_params], &y,
// derivs[1..n_params], n_params) sets y(x) and the derivative with respect to
// every fitted parameter.
//
// Curvature alpha[j][k] = sum dy/da_j dy/da_k / sigma^2 (both triangles),
// gradient beta[j] = sum (y_i - y(x_i)) / sigma^2 dy/da_j and
// *chi_square = sum ((y_i - y(x_i)) / sigma_i)^2 at params, packed over the
// fitted parameters in mask order (leading block / positions only).
MAPBATCHER_EXPORT void mrqcof(float* x, float* y, float* sigma, int n_data, float* params,
                              int* fit_mask, int n_params, float** curvature, float* gradient,
                              float* chi_square,
                              void (*model)(float, float*, float*, float*, int));

// One Levenberg-Marquardt step on the parameters whose fit_mask entry is
// nonzero [per-thread state: one open fit per thread, so fits may run on
// several threads at once, each on its own arrays]. *lambda < 0 opens a fit
// (abandoning and releasing the thread's fit still open), sets
// *lambda = 0.001 and takes the first step; *lambda > 0 takes one
// step: an accepted step (chi^2 strictly lower) updates params and curvature
// and multiplies lambda by 0.1 (in double), a rejected one restores
// *chi_square and multiplies lambda by 10. *lambda == 0 closes the fit:
// covariance[1..n_params][1..n_params] becomes the covariance matrix, zero for
// fixed parameters; params, curvature and *chi_square stay. Pass the same data,
// mask, sizes, model, curvature and covariance throughout a fit. A call with
// *lambda >= 0 and no open fit does nothing. A mask fitting nothing gives a fit
// whose steps are all rejected and a zero covariance. A fitted parameter that
// does not influence the model ends the process with "gaussj: Singular Matrix-2",
// or with "-1" where rounding leaves the singular curvature nearly singular
// (see gaussj); a NaN sigma makes the whole curvature NaN, which with three or
// more fitted parameters ends it with "gaussj: Singular Matrix-1" (with fewer,
// chi^2 and the covariance come out NaN). When such a report is turned into a
// throw by the thread's handler, or the model throws, the open fit is closed
// (its storage released) and the exception passes on: params, covariance,
// curvature and *chi_square then hold unspecified values, and the next fit
// starts with *lambda < 0.
MAPBATCHER_EXPORT void mrqmin(float* x, float* y, float* sigma, int n_data, float* params,
                              int* fit_mask, int n_params, float** covariance, float** curvature,
                              float* chi_square,
                              void (*model)(float, float*, float*, float*, int), float* lambda);

// Sum of Gaussians, a model callback for mrqmin: y = sum B exp(-((x - E) / G)^2)
// over the triples (B, E, G) at params[1..3], [4..6], ...; derivs gets dy/dB,
// dy/dE, dy/dG. exp and part of the derivative are formed in double. A
// left-over parameter or two beyond the last whole triple gets derivative 0.
MAPBATCHER_EXPORT void fgauss(float x, float* params, float* y, float* derivs, int n_params);
