// Do two groups differ in their mean? Student's t with pooled variance and
// its two-tailed p-value.
#include <cmath>
#include <cstdio>

#include "numerics/nrutil.h"
#include "numerics/pvalue.h"
#include "numerics/sampletests.h"

int main()
{
    // Reaction times in ms.
    const unsigned long n1 = 10, n2 = 12;
    const float group1[n1] = {510, 533, 486, 524, 528, 486, 581, 534, 560, 487};
    const float group2[n2] = {442, 456, 464, 490, 477, 452, 435, 450, 511, 440, 477, 483};

    // Samples are read from index 1.
    float* a = vector(1, n1);
    float* b = vector(1, n2);
    for (unsigned long i = 1; i <= n1; ++i)
        a[i] = group1[i - 1];
    for (unsigned long i = 1; i <= n2; ++i)
        b[i] = group2[i - 1];

    float mean1, var1, mean2, var2;
    avevar(a, n1, &mean1, &var1);
    avevar(b, n2, &mean2, &var2);
    std::printf("group 1: n = %lu, mean = %.1f, sd = %.1f\n", n1, mean1, std::sqrt(var1));
    std::printf("group 2: n = %lu, mean = %.1f, sd = %.1f\n", n2, mean2, std::sqrt(var2));

    // ttest gives t only; its last argument is not used. The p-value comes
    // from t_to_p with the test's degrees of freedom.
    float t;
    ttest(a, n1, b, n2, &t, nullptr);
    const unsigned long df = n1 + n2 - 2;
    const float p = t_to_p(t, df);
    std::printf("t = %.4f with %lu degrees of freedom, p = %.5f (two-tailed)\n", t, df, p);
    std::printf("%s at the 5%% level\n", p < 0.05f ? "the means differ" : "no difference shown");

    free_vector(b, 1, n2);
    free_vector(a, 1, n1);
    return 0;
}
