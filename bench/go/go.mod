module quorvel/bench

go 1.26

require quorvel v0.0.0

require github.com/google/uuid v1.6.0 // indirect

// The bridge is measured from its sources in this repository.
replace quorvel => ../../go
