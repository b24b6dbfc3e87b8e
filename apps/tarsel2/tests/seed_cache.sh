# Sourced: a fresh trend-follower cache in $1, so a desk never reaches the network for it.
seed_cache() {
  { echo close; for i in $(seq 1 300); do echo "$((20000 + i * 7 % 113))"; done; } > "$1/nq_daily_cache.csv"
}
