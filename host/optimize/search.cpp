#include "search.h"

#include <algorithm>
#include <set>

namespace fmlhost::optimize {
namespace {

std::uint64_t Next(std::uint64_t* state) {  // splitmix64
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
std::uint64_t Below(std::uint64_t* state, std::uint64_t n) { return n ? Next(state) % n : 0; }
double Unit(std::uint64_t* state) { return static_cast<double>(Next(state) >> 11) * (1.0 / 9007199254740992.0); }

}  // namespace

bool ParseMethod(const std::string& name, Method* m, std::string* error) {
  if (name == "grid") *m = Method::Grid;
  else if (name == "random") *m = Method::Random;
  else if (name == "genetic") *m = Method::Genetic;
  else {
    *error = "--method " + name + ": choose grid, random or genetic";
    return false;
  }
  return true;
}

const char* MethodName(Method m) {
  return m == Method::Grid ? "grid" : m == Method::Random ? "random" : "genetic";
}

bool Allowed(const ParamSpace& space, const std::vector<Constraint>& constraints, std::uint64_t id) {
  if (constraints.empty()) return true;
  const std::vector<double> v = space.Values(id);
  for (const Constraint& c : constraints)
    if (!c.Holds(v)) return false;
  return true;
}

bool GridCandidates(const ParamSpace& space, const std::vector<Constraint>& constraints, std::uint64_t limit,
                    std::vector<std::uint64_t>* out, std::string* error) {
  if (space.Size() > limit) {
    *error = "the grid has " + std::to_string(space.Size()) + " combinations, more than " + std::to_string(limit) +
             ": use --method random or genetic, or narrow the ranges";
    return false;
  }
  out->clear();
  for (std::uint64_t id = 0; id < space.Size(); ++id)
    if (Allowed(space, constraints, id)) out->push_back(id);
  return true;
}

std::vector<std::uint64_t> RandomCandidates(const ParamSpace& space, const std::vector<Constraint>& constraints,
                                            std::uint64_t samples, std::uint64_t seed) {
  std::uint64_t state = seed;
  std::vector<std::uint64_t> chosen;
  if (space.Size() <= 4000000) {
    // Small enough to list: a partial shuffle of the allowed ones.
    std::vector<std::uint64_t> all;
    for (std::uint64_t id = 0; id < space.Size(); ++id)
      if (Allowed(space, constraints, id)) all.push_back(id);
    const std::uint64_t n = std::min<std::uint64_t>(samples, all.size());
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t j = i + Below(&state, all.size() - i);
      std::swap(all[i], all[j]);
    }
    chosen.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
  } else {
    std::set<std::uint64_t> seen;
    for (std::uint64_t tries = 0; seen.size() < samples && tries < samples * 1000; ++tries) {
      const std::uint64_t id = Below(&state, space.Size());
      if (!seen.count(id) && Allowed(space, constraints, id)) seen.insert(id);
    }
    chosen.assign(seen.begin(), seen.end());
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

std::uint64_t GeneticSearch::RandomAllowed(std::uint64_t* state) const {
  std::uint64_t id = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    id = Below(state, space_.Size());
    if (Allowed(space_, constraints_, id)) return id;
  }
  return id;  // a space the constraints nearly exclude: take what came
}

GeneticSearch::GeneticSearch(const ParamSpace& space, const std::vector<Constraint>& constraints,
                             const GeneticOptions& options, std::uint64_t seed, std::vector<int> islands)
    : space_(space), constraints_(constraints), options_(options) {
  for (int index : islands) {
    Island island{index, seed ^ (static_cast<std::uint64_t>(index) + 1) * 0xD1B54A32D192ED03ull, {}};
    Next(&island.State);
    for (int i = 0; i < options_.Population; ++i) island.Population.push_back(RandomAllowed(&island.State));
    islands_.push_back(std::move(island));
  }
}

std::vector<std::uint64_t> GeneticSearch::Current() const {
  std::vector<std::uint64_t> ids;
  for (const Island& island : islands_) ids.insert(ids.end(), island.Population.begin(), island.Population.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

void GeneticSearch::Advance(const std::function<bool(std::uint64_t, std::uint64_t)>& better) {
  auto order = [&](std::uint64_t a, std::uint64_t b) { return better(a, b) || (!better(b, a) && a < b); };
  for (Island& island : islands_) {
    std::vector<std::uint64_t>& pop = island.Population;
    std::vector<std::uint64_t> ranked = pop;
    std::sort(ranked.begin(), ranked.end(), order);
    ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
    std::vector<std::uint64_t> next;
    // The best two survive as they are.
    for (std::size_t i = 0; i < ranked.size() && i < 2 && static_cast<int>(next.size()) < options_.Population; ++i)
      next.push_back(ranked[i]);
    auto tournament = [&] {
      std::uint64_t best = pop[Below(&island.State, pop.size())];
      for (int k = 1; k < 3; ++k) {
        const std::uint64_t c = pop[Below(&island.State, pop.size())];
        if (order(c, best)) best = c;
      }
      return best;
    };
    while (static_cast<int>(next.size()) < options_.Population) {
      const std::vector<int> a = space_.Positions(tournament());
      const std::vector<int> b = space_.Positions(tournament());
      std::uint64_t child = space_.Id(a);
      for (int tries = 0; tries < 20; ++tries) {
        std::vector<int> c = a;
        const bool mix = Unit(&island.State) < options_.Crossover;
        for (std::size_t g = 0; g < c.size(); ++g) {
          const std::uint64_t n = space_.Axes()[g].Values.size();
          if (mix && (Next(&island.State) & 1)) c[g] = b[g];
          if (n > 1 && Unit(&island.State) < options_.Mutation) {
            // Half the mutations jump anywhere, half take one step: both
            // far exploration and the last fine moves to a peak.
            if (Next(&island.State) & 1) {
              c[g] = static_cast<int>(Below(&island.State, n));
            } else {
              const int step = (Next(&island.State) & 1) ? 1 : -1;
              c[g] = std::clamp(c[g] + step, 0, static_cast<int>(n) - 1);
            }
          }
        }
        const std::uint64_t id = space_.Id(c);
        if (Allowed(space_, constraints_, id)) {
          child = id;
          break;
        }
      }
      next.push_back(child);
    }
    pop = std::move(next);
  }
  ++generation_;
}

}  // namespace fmlhost::optimize
