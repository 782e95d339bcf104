// Which combinations a sweep evaluates: every allowed one (grid), a seeded
// sample of them (random), or those a seeded genetic search asks for,
// generation by generation. All draws come from one fixed generator and
// integer arithmetic, so a seed gives the same combinations on every
// platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "constraint.h"
#include "param_space.h"

namespace fmlhost::optimize {

enum class Method { Grid, Random, Genetic };
bool ParseMethod(const std::string& name, Method* m, std::string* error);
const char* MethodName(Method m);

struct GeneticOptions {
  int Population = 40;
  int Generations = 20;
  double Crossover = 0.8;  // chance that a child mixes two parents (else copies one)
  double Mutation = 0.1;   // chance per parameter of a new value (a random one or a step away)
  int Islands = 1;         // independent populations, each with its own seed
};

bool Allowed(const ParamSpace& space, const std::vector<Constraint>& constraints, std::uint64_t id);
// Every allowed combination, in order; refused above `limit` combinations.
bool GridCandidates(const ParamSpace& space, const std::vector<Constraint>& constraints, std::uint64_t limit,
                    std::vector<std::uint64_t>* out, std::string* error);
// `samples` distinct allowed combinations (all of them when there are fewer), in order.
std::vector<std::uint64_t> RandomCandidates(const ParamSpace& space, const std::vector<Constraint>& constraints,
                                            std::uint64_t samples, std::uint64_t seed);

// An island model: each island is a population bred from its own results
// only, with seed f(seed, island), so islands can run anywhere in any
// order and the union of their results is the same.
class GeneticSearch {
 public:
  GeneticSearch(const ParamSpace& space, const std::vector<Constraint>& constraints, const GeneticOptions& options,
                std::uint64_t seed, std::vector<int> islands);
  bool Done() const { return generation_ >= options_.Generations; }
  int Generation() const { return generation_; }
  // The distinct combinations of the current generation's populations, in order.
  std::vector<std::uint64_t> Current() const;
  // Breeds the next generation; `better(a, b)`: a ranks before b (all of
  // Current() have results).
  void Advance(const std::function<bool(std::uint64_t, std::uint64_t)>& better);

 private:
  struct Island {
    int Index;
    std::uint64_t State;
    std::vector<std::uint64_t> Population;
  };
  std::uint64_t RandomAllowed(std::uint64_t* state) const;
  const ParamSpace& space_;
  const std::vector<Constraint>& constraints_;
  GeneticOptions options_;
  std::vector<Island> islands_;
  int generation_ = 0;
};

}  // namespace fmlhost::optimize
