update t set a = 1--1
, b = :b -- :c
:d