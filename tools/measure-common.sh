# Sourced by the measure-*.sh scripts: the build to measure, the environment every probed program
# gets, and the awk functions their summaries use.
build=${TIMBOK_BUILD:-build/dev}
# No accessibility bus, X11, and GTK's renderer as the game chooses it.
export GTK_A11Y=none NO_AT_BRIDGE=1 GDK_BACKEND=x11
unset GSK_RENDERER
# median(" a b c"): the median of a space-separated list; minmax(list, "min" or "max").
measure_stats='
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function minmax(list, which,   n, v, i, m) {
    n = split(list, v, " "); m = v[1] + 0
    for (i = 2; i <= n; i++) if ((which == "min") ? v[i] + 0 < m : v[i] + 0 > m) m = v[i] + 0
    return m
  }
'
